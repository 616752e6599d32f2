/*
 * Gives the speech page base what a page with a playable result needs: the text field goes away,
 * and the link and both folder buttons lead to revealOutput. After a successful job the output
 * file is loaded into the result player before the closing message.
 */
#include "views/speechs/pages/audioResult.h"

#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"

audioResultView::audioResultView(QWidget *parent) : speechsBaseView(parent) {}

void audioResultView::init_audio_result(const QStringList &desc)
{
    init_base();
    PlainTextEdit->hide();
    connect(_barnav->PrimaryPushButton, &QAbstractButton::clicked, this, &audioResultView::onClickNext);
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(_barnav->HyperlinkLabel), static_cast<QAbstractButton *>(PushButton_6),
                               static_cast<QAbstractButton *>(PushButton_opendirres)})
        connect(b, &QAbstractButton::clicked, this, &audioResultView::on_barnav_PushButton);
    updateWidget->set_desc(desc.join(QLatin1Char('\n')));
    // With shouci already true, _on_http_start skips both the notice about slow first loading and
    // the question about CPU inference.
    shouci = true;
}

void audioResultView::on_PushButton_5()
{
    save_true_outpath();
}

void audioResultView::showResult(const JsonValue &)
{
    show_audio_path(out_path_file);
    endDone();
}

void audioResultView::on_barnav_PushButton()
{
    revealOutput();
}
