#include "lyrics/midi_words.h"

#include "lyrics/midi_file.h"
#include "lyrics/tempo_map.h"
#include "lyrics/words_builder.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_set>
#include <vector>

namespace Lyrics {

namespace {

struct Token {
    enum Kind : quint8 { Text, LineMark, ParagraphMark, Newline, Header };
    Kind kind = Text;
    char header = 0;  // a header's letter, in upper case
    bool blankBefore = false;
    bool blankAfter = false;
    qint64 tick = 0;
    // A syllable without the blanks around it (runs of blanks inside made one), or what follows
    // a header's letter. A text token without text is a word break.
    std::string text;

    bool isSyllable() const { return kind == Text && !text.empty(); }
};

struct Source {
    int track = 0;
    quint8 type = 0;
    std::vector<Token> tokens;
    int syllables = 0;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// One event's bytes as tokens. The marks are ASCII, the same in every encoding these files
// come in, so this works on the bytes before they are decoded.
void tokenize(QByteArrayView bytes, qint64 tick, Source& source) {
    auto push = [&](Token::Kind kind) -> Token& {
        Token& token = source.tokens.emplace_back();
        token.kind = kind;
        token.tick = tick;
        return token;
    };
    qsizetype first = 0;
    while (first < bytes.size() && isBlank(bytes[first])) ++first;
    if (first < bytes.size() && bytes[first] == '@') {
        if (first + 1 < bytes.size() && std::isalpha(uchar(bytes[first + 1]))) {
            Token& header = push(Token::Header);
            header.header = char(std::toupper(uchar(bytes[first + 1])));
            header.text = bytes.sliced(first + 2).trimmed().toByteArray().toStdString();
        }
        return;
    }
    if (first < bytes.size() && bytes[first] == '%')
        return;  // a comment or chord line

    std::string text;
    bool blankBefore = false;
    bool blank = false;  // a blank is waiting: it goes into the text only if more text follows
    auto flush = [&] {
        if (!text.empty() || blankBefore || blank) {
            Token& token = push(Token::Text);
            token.text = std::move(text);
            token.blankBefore = blankBefore || token.text.empty();
            token.blankAfter = blank && !token.text.empty();
            if (!token.text.empty())
                ++source.syllables;
        }
        text.clear();
        blankBefore = blank = false;
    };
    bool lineStart = true;  // where "/" and "\" are marks: before any text of a line
    const qsizetype lastClose = bytes.lastIndexOf(']');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            flush();
            push(Token::Newline);
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            lineStart = true;
        } else if (lineStart && (c == '/' || c == '\\')) {
            flush();
            push(c == '/' ? Token::LineMark : Token::ParagraphMark);
        } else if (c == '[' && i < lastClose) {
            i = bytes.indexOf(']', i);  // a chord mark
        } else if (isBlank(c)) {
            if (text.empty())
                blankBefore = true;
            else
                blank = true;
        } else if (uchar(c) >= 0x20 && c != 0x7F) {
            if (blank)
                text += ' ';
            blank = false;
            text += c;
            lineStart = false;
        }
    }
    flush();
}

std::string key(const Token& token) {
    std::string k(reinterpret_cast<const char*>(&token.tick), sizeof token.tick);
    return k + token.text;
}

struct Choice {
    std::vector<const Source*> sources;
    int syllables = 0;
};

// One event type over every track that sings something the others do not: a track most of
// whose syllables are already there at the same ticks is a copy.
Choice merged(const std::vector<Source>& all, quint8 type) {
    std::vector<const Source*> ofType;
    for (const Source& s : all)
        if (s.type == type && s.syllables > 0)
            ofType.push_back(&s);
    std::stable_sort(ofType.begin(), ofType.end(),
                     [](const Source* a, const Source* b) { return a->syllables > b->syllables; });
    Choice choice;
    std::unordered_set<std::string> sung;  // filled once a second track has to be compared
    for (const Source* s : ofType) {
        if (!choice.sources.empty()) {
            if (sung.empty()) {
                for (const Token& t : choice.sources.front()->tokens)
                    if (t.isSyllable())
                        sung.insert(key(t));
            }
            int repeated = 0;
            for (const Token& t : s->tokens)
                if (t.isSyllable() && sung.count(key(t)))
                    ++repeated;
            if (repeated * 2 > s->syllables)
                continue;
            for (const Token& t : s->tokens)
                if (t.isSyllable())
                    sung.insert(key(t));
        }
        choice.sources.push_back(s);
        choice.syllables += s->syllables;
    }
    return choice;
}

bool isWordsTrack(const MidiFile& file, int track) {
    return file.trackName(track).trimmed().compare("words", Qt::CaseInsensitive) == 0;
}

// Words are sung over time: a source whose syllables all sit at one tick holds notes about
// the file (copyright, who made it), not words.
bool spreadOverTime(const Source& source) {
    const Token* first = nullptr;
    for (const Token& t : source.tokens) {
        if (!t.isSyllable())
            continue;
        if (first && t.tick != first->tick)
            return true;
        first = first ? first : &t;
    }
    return false;
}

Choice choose(const MidiFile& file, std::vector<Source>& sources) {
    for (Source& s : sources)
        if (!spreadOverTime(s))
            s.syllables = 0;
    const Choice text = merged(sources, MidiEvent::MetaText);
    const Choice lyric = merged(sources, MidiEvent::MetaLyric);
    Choice best = text.syllables > lyric.syllables ? text : lyric;

    // A "Words" track wins unless the words elsewhere are far more complete.
    const Source* words = nullptr;
    for (const Source& s : sources) {
        if (s.syllables > 0 && isWordsTrack(file, s.track) &&
            (!words || s.syllables > words->syllables))
            words = &s;
    }
    if (words && words->syllables * 2 >= best.syllables)
        best = Choice{{words}, words->syllables};
    return best;
}

}  // namespace

MidiWords readMidiWords(const MidiFile& file, const TempoMap& tempo, Encoding encoding) {
    std::vector<Source> sources;
    for (int t = 0; t < int(file.tracks.size()); ++t) {
        Source text{t, MidiEvent::MetaText, {}, 0};
        Source lyric{t, MidiEvent::MetaLyric, {}, 0};
        for (const MidiEvent& event : file.tracks[size_t(t)].events) {
            if (event.isMeta(MidiEvent::MetaText))
                tokenize(file.data(event), event.tick, text);
            else if (event.isMeta(MidiEvent::MetaLyric))
                tokenize(file.data(event), event.tick, lyric);
        }
        for (Source* s : {&text, &lyric})
            if (!s->tokens.empty())
                sources.push_back(std::move(*s));
    }

    MidiWords result;
    const Choice choice = choose(file, sources);

    // The title and artist: the first two "@T" headers of the chosen source, or else of the
    // first source that has any.
    std::vector<const Source*> headerOrder = choice.sources;
    for (const Source& s : sources) headerOrder.push_back(&s);
    std::vector<const std::string*> titles;
    for (const Source* s : headerOrder) {
        for (const Token& t : s->tokens)
            if (t.kind == Token::Header && t.header == 'T' && titles.size() < 2)
                titles.push_back(&t.text);
        if (!titles.empty())
            break;
    }

    std::vector<const Token*> tokens;
    for (const Source* s : choice.sources) {
        result.tracks.append(s->track);
        result.eventType = s->type;
        for (const Token& t : s->tokens) tokens.push_back(&t);
    }
    std::sort(result.tracks.begin(), result.tracks.end());
    if (choice.sources.size() > 1)
        std::stable_sort(tokens.begin(), tokens.end(),
                         [](const Token* a, const Token* b) { return a->tick < b->tick; });

    auto bytes = [](const std::string& s) {
        return QByteArray::fromRawData(s.data(), qsizetype(s.size()));
    };
    if (encoding == Encoding::Auto) {
        // The words as they are sung, blanks and line ends in place: uchardet weighs letters
        // in pairs, and a syllable's last letter pairs with the next one's first.
        QList<QByteArray> pieces;
        for (const std::string* title : titles) pieces << bytes(*title) << QByteArray(1, '\n');
        const QByteArray blank(1, ' '), newline(1, '\n');
        for (const Token* t : tokens) {
            if (t->kind == Token::Newline || t->kind == Token::LineMark ||
                t->kind == Token::ParagraphMark)
                pieces << newline;
            if (t->kind != Token::Text)
                continue;
            if (t->blankBefore)
                pieces << blank;
            pieces << bytes(t->text);
            if (t->blankAfter)
                pieces << blank;
        }
        encoding = detectEncoding(pieces);
    }
    TextDecoder decoder(encoding);
    result.encoding = decoder.encoding();

    WordsBuilder builder;
    for (const Token* t : tokens) {
        switch (t->kind) {
            case Token::Text:
                builder.addSyllable(decoder(bytes(t->text)), t->blankBefore, t->blankAfter,
                                    tempo.msAtTick(t->tick));
                break;
            case Token::LineMark:
                builder.endLine();
                break;
            case Token::ParagraphMark:
                builder.startParagraph();
                break;
            case Token::Newline:
                builder.newline();
                break;
            case Token::Header:
                break;
        }
    }
    result.words = builder.finish();
    if (titles.size() > 0)
        result.words.title = decoder(bytes(*titles[0])).trimmed();
    if (titles.size() > 1)
        result.words.artist = decoder(bytes(*titles[1])).trimmed();
    if (!result.words.hasWords()) {
        result.tracks.clear();
        result.eventType = 0;
    }
    return result;
}

}  // namespace Lyrics
