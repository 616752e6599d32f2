/*
 * Centres a heading and a wrapping text by equal stretches above and below them; the page must not
 * have a layout yet, since this one is installed on it.
 */
#include "widgets/PagePlaceholder.h"

#include "kit/components/widgets/label.h"

#include <QVBoxLayout>

void buildPagePlaceholder(QWidget *page, const QString &title, const QString &text)
{
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto *heading = new SubtitleLabel(title, page);
    heading->setAlignment(Qt::AlignCenter);
    auto *body = new BodyLabel(text, page);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(body);
    layout->addStretch(1);
}
