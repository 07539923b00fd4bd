#include "app/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

TElidedLabel::TElidedLabel(const QString &text, QWidget *parent, Qt::TextElideMode mode)
    : QLabel(text, parent), FMode(mode)
{
    // Neither the text's width nor its height request decides the column: only the others do.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

QString TElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), FMode, contentsRect().width());
}

void TElidedLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);   // the frame alone
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), static_cast<int>(alignment()), ShownText());
}

bool TElidedLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The whole name when it was cut, nothing otherwise.
        const auto *help = static_cast<QHelpEvent *>(event);
        if (ShownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}
