#pragma once

// Every text a part of the window shows a person: what its widgets hold
// (labels, buttons, fields' hints, drop-down items, list rows), their
// tooltips and accessible names, and every text its painting draws (item
// delegates, charts, calendar cards), recorded by a paint device that keeps
// the texts and draws nothing.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTextEdit>
#include <QWidget>

#include "widgets/labels.h"

#include <algorithm>
#include <climits>

namespace arabic_test {

struct ShownText {
    QString where; // the key of the widget, or of the nearest ancestor with one
    QString text;
};

inline QString keyOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (!w->objectName().isEmpty())
            return w == widget ? w->objectName()
                               : QStringLiteral("%1 in %2")
                                     .arg(QLatin1String(widget->metaObject()->className()), w->objectName());
    }
    return QLatin1String(widget->metaObject()->className());
}

// A paint engine that keeps the text of every text item and draws nothing.
class TextRecordingEngine final : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) { }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { }
    void drawPath(const QPainterPath&) override { }
    void drawTextItem(const QPointF&, const QTextItem& item) override
    {
        // The icons are glyphs of the symbol font, named by Latin ligatures.
        const QString family = item.font().family();
        if (family.contains(QLatin1String("Symbols")) || family.contains(QLatin1String("Material")))
            return;
        if (!item.text().trimmed().isEmpty())
            texts.append(item.text());
    }
    [[nodiscard]] Type type() const override { return QPaintEngine::User; }

    QStringList texts;
};

class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : m_size(size) { }
    [[nodiscard]] QPaintEngine* paintEngine() const override { return &m_engine; }
    [[nodiscard]] const QStringList& texts() const { return m_engine.texts; }

protected:
    [[nodiscard]] int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextRecordingEngine m_engine;
};

// The texts the region's painting draws, as it stands on the screen.
inline QStringList paintedTexts(QWidget* region)
{
    TextRecordingDevice device(region->size());
    QPainter painter(&device);
    region->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return device.texts();
}

// What the region's shown widgets hold, their tooltips and accessible names,
// then what its painting draws.
inline QList<ShownText> shownTexts(QWidget* region)
{
    QList<ShownText> shown;
    const auto add = [&](const QWidget* widget, const QString& text) {
        if (!text.trimmed().isEmpty())
            shown.append({keyOf(widget), text});
    };
    QList<QWidget*> widgets = region->findChildren<QWidget*>();
    widgets.prepend(region);
    for (QWidget* widget : std::as_const(widgets)) {
        if (!widget->isVisible())
            continue;
        add(widget, widget->toolTip());
        add(widget, widget->accessibleName());
        add(widget, widget->accessibleDescription());
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget))
            add(widget, face->text(QAccessible::Name));
        if (auto* label = qobject_cast<QLabel*>(widget))
            add(widget, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            add(widget, button->text());
        else if (auto* elided = qobject_cast<ElidedLabel*>(widget))
            add(widget, elided->text());
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            add(widget, edit->placeholderText());
        else if (auto* box = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < box->count(); ++i)
                add(widget, box->itemText(i));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            const QAbstractItemModel* model = view->model();
            for (int row = 0; model && row < model->rowCount(); ++row) {
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)})
                        add(widget, index.data(role).toString());
                }
            }
        }
    }
    for (const QString& text : paintedTexts(region))
        shown.append({QStringLiteral("painted in ") + keyOf(region), text});
    return shown;
}

// Whether a text holds Latin letters besides what may stand in any language:
// user data (the given texts, and any word of the given names, also cut with
// "…"), e-mail addresses and links, the brand words and time-zone names, and
// what the interface isolates as a left-to-right run (phone numbers, paths).
class LatinCheck {
public:
    LatinCheck(QStringList userData, const QStringList& nameWords) : m_userData(std::move(userData))
    {
        std::sort(m_userData.begin(), m_userData.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& name : nameWords) {
            for (const QString& word : name.split(QRegularExpression(QStringLiteral("[^A-Za-z]+")), Qt::SkipEmptyParts))
                m_words.insert(word.toLower());
        }
    }

    [[nodiscard]] bool holdsForeignLatin(QString text) const
    {
        static const QRegularExpression isolated(QStringLiteral("\\x{2066}[^\\x{2069}]*\\x{2069}"));
        static const QRegularExpression email(QStringLiteral("[\\w.+-]+@[\\w.-]+"));
        static const QRegularExpression link(QStringLiteral("(https?://)?[\\w-]+(\\.[\\w-]+)+(/\\S*)?"));
        static const QRegularExpression path(QStringLiteral("(/[\\w.+-]+)+/?"));
        static const QRegularExpression zone(QStringLiteral("\\b(Africa|America|Asia|Atlantic|Australia|Europe|"
                                                            "Indian|Pacific|Etc)/[A-Za-z_/+-]+|\\bUTC\\b"));
        static const QRegularExpression brand(QStringLiteral("\\b(Olvex|WhatsApp|Google)\\b"));
        static const QRegularExpression word(QStringLiteral("[A-Za-z]+(…)?"));
        text.remove(isolated);
        for (const QString& data : m_userData)
            text.remove(data);
        text.remove(zone);
        text.remove(email);
        text.remove(link);
        text.remove(path);
        text.remove(brand);
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString found = match.captured(0);
            if (found.endsWith(u'…')) {
                const QString start = found.chopped(1).toLower();
                if (std::any_of(m_words.cbegin(), m_words.cend(),
                                [&](const QString& w) { return w.startsWith(start); }))
                    continue;
            } else if (m_words.contains(found.toLower())) {
                continue;
            }
            return true;
        }
        return false;
    }

private:
    QStringList m_userData;
    QSet<QString> m_words;
};

} // namespace arabic_test
