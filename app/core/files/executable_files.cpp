/*
 * Judges a file name purely by the text after its last dot, looked up in a fixed set of
 * extensions; the file itself is never read.
 */
#include "app/core/files/executable_files.h"

#include <QSet>

namespace zorva {

bool isExecutableFileName(const QString& fileName)
{
    // Built once, on the first call. Entries must be lower case and without the dot, because the
    // lookup below compares them with a lower-cased extension.
    static const QSet<QString> kExtensions{
        // Windows programs, installers and scripts.
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("scr"), QStringLiteral("pif"),
        QStringLiteral("msi"), QStringLiteral("msp"), QStringLiteral("msc"), QStringLiteral("cpl"),
        QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("ps1"), QStringLiteral("psm1"),
        QStringLiteral("vbs"), QStringLiteral("vbe"), QStringLiteral("js"), QStringLiteral("jse"),
        QStringLiteral("wsf"), QStringLiteral("wsh"), QStringLiteral("hta"), QStringLiteral("lnk"),
        QStringLiteral("reg"), QStringLiteral("inf"), QStringLiteral("url"), QStringLiteral("appx"),
        QStringLiteral("msix"),
        // Everywhere.
        QStringLiteral("jar"), QStringLiteral("py"), QStringLiteral("pyw"), QStringLiteral("pl"), QStringLiteral("rb"),
        QStringLiteral("php"),
        // Linux and macOS launchers, packages and shell scripts.
        QStringLiteral("desktop"), QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("zsh"),
        QStringLiteral("csh"), QStringLiteral("ksh"), QStringLiteral("fish"), QStringLiteral("run"),
        QStringLiteral("bin"), QStringLiteral("appimage"), QStringLiteral("flatpakref"), QStringLiteral("deb"),
        QStringLiteral("rpm"), QStringLiteral("snap"), QStringLiteral("command"), QStringLiteral("app"),
        QStringLiteral("pkg"), QStringLiteral("dmg"), QStringLiteral("scpt")};
    // Only the last extension counts: "photo.jpg.exe" yields "exe" and matches, while "run.sh.txt"
    // yields "txt" and does not. A name without a dot gives -1 and is reported as not executable.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // Trimming lets "Setup.EXE " with a trailing space still match "exe".
    return kExtensions.contains(fileName.mid(dot + 1).trimmed().toLower());
}

}  // namespace zorva
