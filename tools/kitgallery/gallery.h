#pragma once

// The kit gallery: one section per widget family, each made by one function. To add a section,
// write a function returning its content widget and list it in gallerySections().

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

struct GallerySection
{
    QString title;
    std::function<QWidget *()> make;
};

const QList<GallerySection> &gallerySections();

QWidget *buttonsSection();
QWidget *labelsSection();
QWidget *inputsSection();
QWidget *containersSection();
QWidget *feedbackSection();
QWidget *mediaSection();
QWidget *menusSection();
QWidget *navigationSection();
QWidget *titleBarSection();
QWidget *dialogsSection();
// The work-page blocks of the program (drop zone, video card, task action bar).
QWidget *workPageSection();

// The gallery window: a header with the theme switch above the sections in a scroll area.
class GalleryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit GalleryWindow(QWidget *parent = nullptr);
    // The whole gallery at its full height, as a picture.
    QPixmap grabAll();
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
    QWidget *m_header;
};

// Sets the gallery's accent and start-up theme (dark, as the client uses).
void initGalleryTheme();
