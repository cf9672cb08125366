#pragma once

// Writes one seed of a fuzzer's corpus, saying so on stderr when it cannot.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

inline void writeSeed(const QString& dir, const char* name, const QByteArray& bytes) {
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}
