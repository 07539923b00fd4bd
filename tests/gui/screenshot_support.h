// Window renderings for a look at the layouts: <build>/screenshots/<name>.png.
#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

inline QString ScreenshotPath(const QString &name)
{
    const QString dir = QStringLiteral(TEBRIN_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Keeps a rendering; false when there is none. A rendering is for a look, not a result: a folder
// this account may not write (a build of another account) costs the picture and a warning, not
// the test.
template <typename TPicture>
inline bool SaveRendering(const TPicture &picture, const QString &name)
{
    if (picture.isNull())
        return false;
    const QString path = ScreenshotPath(name);
    if (!picture.save(path))
        qWarning("rendering not saved: %s cannot be written by this account", qPrintable(path));
    return true;
}

// Renders the widget as it stands.
inline bool SaveScreenshot(QWidget *w, const QString &name)
{
    return SaveRendering(w->grab(), name);
}
