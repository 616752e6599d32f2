#pragma once

// Line breaking by display width: full-width and wide East Asian characters count 2 units,
// every other character 1. Latin words stay whole where they fit; East Asian text breaks
// between any two characters.
//
//   auto [text, broke] = TextWrap::wrap(content, 40, false);

#include <QPair>
#include <QString>

class TextWrap
{
public:
    // Inserts line breaks so that no line is wider than `width` units (a fractional width is
    // truncated). With `once` only the first too-wide line is broken. Returns the text and whether
    // a break was inserted.
    static QPair<QString, bool> wrap(const QString &text, double width, bool once = true);
    static int charWidth(char32_t c);
    static int textWidth(const QString &text);
};
