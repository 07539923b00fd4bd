#include "app/port_discovery.h"

#include "platform/serial_port_map.h"

#include <QComboBox>
#include <QString>

void AddPortSorted(QComboBox *box, const QString &text)
{
    int at = 0;
    while (at < box->count() && QString::compare(box->itemText(at), text, Qt::CaseSensitive) <= 0)
        ++at;
    box->insertItem(at, text);
}

void SetComboText(QComboBox *box, const QString &text)
{
    if (box->isEditable()) {
        box->setEditText(text);
        return;
    }
    const int at = box->findText(text);
    box->setCurrentIndex(at);
    if (at < 0)
        box->setPlaceholderText(text);
}

void FindVcpPorts(QComboBox *box)
{
    for (const std::string &port : FindVcpPortList())
        AddPortSorted(box, QString::fromStdString(port));
    if (box->count() == 0)
        SetComboText(box, QStringLiteral("No Device Availiable!"));
    else
        SetComboText(box, box->itemText(box->count() - 1));
}
