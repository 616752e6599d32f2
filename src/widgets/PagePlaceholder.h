#pragma once

#include <QString>

class QWidget;

// Lays a page title and a line of text in the middle of a page that is not filled yet.
void buildPagePlaceholder(QWidget *page, const QString &title, const QString &text);
