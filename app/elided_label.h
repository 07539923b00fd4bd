// A label whose text never widens its column: the layout gives it the room the column has, and
// text that does not fit is cut with an ellipsis (the whole text shows as its tool tip). For the
// device name, which an identify answer may make 54 characters long without a space.
#pragma once

#include <QLabel>

class TElidedLabel : public QLabel {
    Q_OBJECT

public:
    // mode: where the text is cut (a path keeps its start and its file name with Qt::ElideMiddle).
    explicit TElidedLabel(const QString &text, QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    // The text as drawn in the present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    Qt::TextElideMode FMode;
};
