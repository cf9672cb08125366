#pragma once

// What the fault helper and the tests that drive it share: the values of one generation of a
// store, and the files the values travel in (QDataStream, so any text survives).

#include "entries/entry_storage.h"

#include <QDataStream>
#include <QFile>
#include <QStringList>

namespace FaultProtocol {

// The 21 values of generation g: each names its generation and key, and they are long enough
// (about 200 kB in all) that a store takes a while and a kill can land inside it.
inline QStringList generationValues(qint64 g) {
    QStringList values;
    const QStringList keys = EntryStorage::allKeys();
    for (int i = 0; i < keys.size(); ++i)
        values << QStringLiteral("g%1 %2 ").arg(g).arg(keys.at(i)) +
                      QString(2000 + 311 * i, QChar(u'а' + i));
    return values;
}

// The generation the values belong to, or -1 when they are not all of one generation.
inline qint64 generationOf(const QStringList& values) {
    if (values.size() != 21 || !values.first().startsWith(u'g'))
        return -1;
    bool ok = false;
    const qint64 g = values.first().mid(1).section(u' ', 0, 0).toLongLong(&ok);
    return ok && values == generationValues(g) ? g : -1;
}

inline bool saveList(const QString& path, const QStringList& values) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out << values;
    return out.status() == QDataStream::Ok;
}

inline QStringList loadList(const QString& path) {
    QFile file(path);
    QStringList values;
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream in(&file);
        in >> values;
    }
    return values;
}

}  // namespace FaultProtocol
