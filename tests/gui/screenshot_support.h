// Window renderings for a look at the layouts: <build>/screenshots/<name>.png.
#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

inline QString ScreenshotPath(const QString &name)
{
    const QString dir = QStringLiteral(TEBRIN_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Renders the widget as it stands; false when the file could not be written.
inline bool SaveScreenshot(QWidget *w, const QString &name)
{
    return w->grab().save(ScreenshotPath(name));
}
