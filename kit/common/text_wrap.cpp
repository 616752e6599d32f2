/*
 * Breaks text into lines by display width, where a character counts one or two units. The text is
 * split at its own newlines, each line is cut into tokens carrying their widths, and the tokens
 * are placed greedily until the next one no longer fits. One flag recording whether a break was
 * added is shared by all the lines of a call, which lets a break in one line leave the following
 * lines untouched.
 */
#include "kit/common/text_wrap.h"

#include <QStringList>

int TextWrap::charWidth(char32_t c)
{
    static const struct { char32_t lo, hi; } wide[] = {
        {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
        {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
        {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
        {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
        {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
        {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
        {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
        {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
        {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F},
        {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
        {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
        {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
        {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    // The table starts at 0x1100, so Latin, Greek and Cyrillic text skips the scan. Tabs and
    // combining marks count 1 like any other character outside the table.
    if (c < 0x1100)
        return 1;
    for (const auto &r : wide)
        if (c >= r.lo && c <= r.hi)
            return 2;
    return 1;
}

int TextWrap::textWidth(const QString &text)
{
    int w = 0;
    // Counts code points, not UTF-16 units: a character stored as a surrogate pair is looked up
    // once. "a中" gives 1 + 2 = 3.
    for (char32_t c : text.toUcs4())
        w += charWidth(c);
    return w;
}

namespace {

struct Token
{
    QString text;
    // Sum of charWidth() over text, in display units rather than characters.
    int width = 0;
    bool space = false;
};

// Words of narrow characters, single wide characters, and runs of spaces.
QList<Token> tokens(const QString &line)
{
    QList<Token> out;
    const QList<uint> cps = line.toUcs4();
    for (uint cp : cps) {
        const char32_t c = cp;
        const QString s = QString::fromUcs4(&c, 1);
        const int w = TextWrap::charWidth(c);
        const bool space = (c == U' ' || c == U'\t');
        // A wide character is a token of its own, so a line may break on either side of it. "ab
        // 中文" gives "ab" (2), " " (1), "中" (2), "文" (2).
        if (w == 2) {
            // The ideographic space U+3000 is in the wide table and lands here, so it is not
            // treated as a space.
            out.append({s, w, false});
        } else if (!out.isEmpty() && out.last().space == space && out.last().width > 0
                   && TextWrap::charWidth(out.last().text.toUcs4().constLast()) == 1) {
            // Joined only to a token of the same kind that ends in a narrow character; without
            // that last check, a Latin letter after "中" would stick to it.
            out.last().text += s;
            out.last().width += w;
        } else {
            out.append({s, w, space});
        }
    }
    return out;
}

// Breaks one line; `once` stops after the first break. Returns the lines.
QStringList wrapLine(const QString &line, int width, bool once, bool &broke)
{
    QStringList lines;
    QString cur;
    int curWidth = 0;
    const QList<Token> toks = tokens(line);
    for (qsizetype i = 0; i < toks.size(); ++i) {
        const Token &t = toks.at(i);
        // After the single break, the rest of the line is copied without being measured.
        if (once && broke) {
            cur += t.text;
            continue;
        }
        if (t.space) {
            if (curWidth + t.width <= width) {
                cur += t.text;
                curWidth += t.width;
            } else if (!cur.isEmpty()) {
                // The run of spaces that does not fit becomes the break and is dropped. At width
                // 5, "ab cd ef" gives "ab cd" and "ef".
                lines << cur;
                cur.clear();
                curWidth = 0;
                broke = true;
            }
            continue;
        }
        if (curWidth + t.width <= width) {
            cur += t.text;
            curWidth += t.width;
            continue;
        }
        if (!cur.isEmpty()) {
            // Trailing spaces do not start the next line nor stay at the end of this one.
            while (cur.endsWith(QLatin1Char(' ')))
                cur.chop(1);
            // At width 5, "abc def" has used 4 units when "def" arrives, so "abc" is stored
            // without its space.
            lines << cur;
            cur.clear();
            curWidth = 0;
            broke = true;
            if (once) {
                // The word moves down whole, whatever its width, because nothing after the break
                // is measured.
                cur = t.text;
                continue;
            }
        }
        if (t.width <= width) {
            cur = t.text;
            curWidth = t.width;
            continue;
        }
        // A word wider than a line is cut between characters.
        for (char32_t c : t.text.toUcs4()) {
            const int w = TextWrap::charWidth(c);
            // The check for an empty line keeps a wide character at width 1 from producing blank
            // lines: it stands alone and overflows. At width 4, "abcdefghij" gives "abcd" and
            // "efgh", and "ij" stays open for the next token.
            if (curWidth + w > width && !cur.isEmpty()) {
                lines << cur;
                cur.clear();
                curWidth = 0;
                broke = true;
            }
            cur += QString::fromUcs4(&c, 1);
            curWidth += w;
        }
    }
    // Added even when empty, so a blank line in the text survives as one blank line.
    lines << cur;
    return lines;
}

} // namespace

QPair<QString, bool> TextWrap::wrap(const QString &text, double width, bool once)
{
    const int w = int(width);
    // There is no room for even one narrow character, so the text is returned as it came.
    if (w < 1)
        return {text, false};
    bool broke = false;
    QStringList out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (once && broke) {
            out << line;
            continue;
        }
        // broke goes in by reference and is only ever set, so newlines already in the text do not
        // count as breaks.
        out << wrapLine(line, w, once, broke);
    }
    return {out.join(QLatin1Char('\n')), broke};
}
