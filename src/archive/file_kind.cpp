/*
 * Sorts a name into a kind by what follows its last dot, ignoring case; a name without a dot, or
 * with an unknown extension, is Other.
 */
#include "archive/file_kind.h"

FileKind fileKind(QStringView name) {
    const auto dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return FileKind::Other;
    // A name ending in a dot leaves an empty extension, which matches nothing below.
    const QStringView extension = name.sliced(dot + 1);
    const auto is = [extension](QStringView other) {
        return extension.compare(other, Qt::CaseInsensitive) == 0;
    };
    for (QStringView sound : soundExtensions)
        if (is(sound))
            return FileKind::Sound;
    if (is(u"cdg"))
        return FileKind::Graphics;
    if (is(u"zip"))
        return FileKind::Archive;
    if (is(u"mid") || is(u"midi") || is(u"kar") || is(u"rmi"))
        return FileKind::Midi;
    return FileKind::Other;
}
