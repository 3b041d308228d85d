#pragma once

// The kit's labels. Every one shows plain text (user data is never read as
// markup) and takes its font and colour from the theme. Texts are shown as
// given: translate them first (AppLocalizations::text).
//
//     layout->addWidget(titleLabel(loc.text("Appointment details"), this));
//     layout->addWidget(mutedLabel(loc.appointmentCount(n), this));
//     auto* name = new ElidedLabel(patient.displayName(), this);   // one line, "…" at the end

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

// A plain-text label in the default font and colour.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// A dialog's or card's title: the theme's dialog title style, wrapping,
// starting at the start edge.
QLabel* titleLabel(const QString& text, QWidget* parent = nullptr);

// A page heading: the theme's small headline style.
QLabel* headlineLabel(const QString& text, QWidget* parent = nullptr);

// A secondary line (counts, subtitles, captions) in the secondary text colour,
// Inter at `pixelSize`.
QLabel* mutedLabel(const QString& text, QWidget* parent = nullptr, int pixelSize = 13);

// A wrapped label lays each paragraph out in the direction of its own text:
// a Latin name in an Arabic dialog would stand at the left edge. This keeps
// the label's text at the widget's start edge whatever its script, also
// after a change of direction (a switch of language).
void alignToStart(QLabel* label);

// One line of plain text cut with an ellipsis at the widget's width, read in
// the widget's direction; its accessible name is the whole text.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(QString text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] QString text() const { return m_text; }
    // The text colour; the palette's window text when unset.
    void setColor(const QColor& color);
    // Up to this many lines, wrapped at word boundaries, the last one cut
    // with "…"; the label is as high as the lines its width needs (1 by
    // default: one line).
    void setMaximumLines(int lines);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return m_maximumLines > 1; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] QStringList lines(int width) const;

    QString m_text;
    QColor m_color;
    int m_maximumLines = 1;
    int m_shownLineCount = 1;
};

// A label whose tooltip is user data (a clinic name): the tooltip is shown as
// plain text, never interpreted as markup.
class PlainTipLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

protected:
    bool event(QEvent* event) override;
};
