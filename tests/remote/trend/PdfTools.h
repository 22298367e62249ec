// Poppler's tools read printed PDF files back.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace qorm::test {

// The standard output of `program` (pdftotext, pdftoppm, pdfinfo) run to its end.
inline QString Tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace qorm::test
