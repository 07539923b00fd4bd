/*
 * Lists the virtual COM ports into a combo box and builds the log lines for the ports it leaves
 * out. FindVcpPorts scans once, inserts each openable port with AddPortSorted, and sets the shown
 * text with SetComboText. It turns each held or failed port into a TLeftOutPort line, sorted by
 * port name the way the box is. It then works out which of those ports would have taken a channel.
 */
#include "app/port_discovery.h"

#include "base/format.h"
#include "platform/serial_port_map.h"

#include <QComboBox>
#include <QString>

#include <algorithm>

void AddPortSorted(QComboBox *box, const QString &text)
{
    int at = 0;
    // `<= 0` puts the new text after any equal item, so duplicates keep their insertion order. The
    // comparison is case-sensitive text, so "COM10" lands before "COM9".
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
    // On a non-editable box, text not found gives -1, so no item is current and the placeholder
    // shows the text.
    const int at = box->findText(text);
    box->setCurrentIndex(at);
    if (at < 0)
        box->setPlaceholderText(text);
}

std::string HeldPortLine(const THeldVcpPort &port)
{
    // A few holders say who to look for; a port shared by many gets the count of the rest.
    constexpr size_t Named = 3;
    std::string who;
    for (size_t i = 0; i < port.Holders.size() && i < Named; ++i) {
        const auto &h = port.Holders[i];
        if (!who.empty())
            who += ", ";
        who += h.Name.empty() ? Format("pid %d", static_cast<int>(h.Pid))
                              : Format("%s (pid %d)", h.Name, static_cast<int>(h.Pid));
    }
    // With five holders, three are named and " and 2 more" follows.
    if (port.Holders.size() > Named)
        who += Format(" and %d more", static_cast<int>(port.Holders.size() - Named));
    if (who.empty())
        who = "another program";
    return Format("Port %s is held by %s and is left out!", port.PortName, who);
}

std::string FailedPortLine(const TFailedVcpPort &port)
{
    return Format("Port %s cannot be opened (%s) and is left out!", port.PortName, port.Reason);
}

TPortListing FindVcpPorts(QComboBox *box, int channels)
{
    const TVcpPortScan scan = ScanVcpPorts();
    for (const std::string &port : scan.Ports)
        AddPortSorted(box, QString::fromStdString(port));
    if (box->count() == 0)
        SetComboText(box, QStringLiteral("No Device Availiable!"));
    else
        SetComboText(box, box->itemText(box->count() - 1));

    TPortListing listing;
    for (const THeldVcpPort &held : scan.Held)
        listing.LeftOut.push_back({held.PortName, HeldPortLine(held)});
    for (const TFailedVcpPort &failed : scan.Failed)
        listing.LeftOut.push_back({failed.PortName, FailedPortLine(failed)});
    const auto byText = [](const std::string &a, const std::string &b) {
        return QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseSensitive) < 0;
    };
    std::stable_sort(listing.LeftOut.begin(), listing.LeftOut.end(),
                     [&](const TLeftOutPort &a, const TLeftOutPort &b) { return byText(a.PortName, b.PortName); });
    // Where each port would stand had every listed port opened: the channels go by that order.
    std::vector<std::string> all = scan.Ports;
    for (const TLeftOutPort &p : listing.LeftOut)
        all.push_back(p.PortName);
    std::stable_sort(all.begin(), all.end(), byText);
    // For example, with channels = 4 and ports ttyUSB0 to ttyUSB5, where ttyUSB1 is left out, the
    // first four are ttyUSB0 to ttyUSB3, so ttyUSB1 is reported. A negative channels value empties
    // the list.
    if (static_cast<int>(all.size()) > channels)
        all.resize(static_cast<size_t>(std::max(channels, 0)));
    for (const TLeftOutPort &p : listing.LeftOut)
        if (std::find(all.begin(), all.end(), p.PortName) != all.end())
            listing.ChannelPortsLeftOut.push_back(p.PortName);
    return listing;
}
