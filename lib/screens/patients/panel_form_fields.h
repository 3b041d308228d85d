#pragma once

// The labelled fields of the side-panel forms (the patient form and the
// booking panel): a label above the control, an optional note and the
// field's message under it, and for a text with a length limit a counter at
// the end. Label, note, hint and message are English texts translated here,
// and again when the interface language changes.
//
// Keys: the control carries the field's key; its message is key + "-error",
// its counter key + "-counter", its note key + "-note".

#include "screens/patients/patient_form_rules.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

class PanelField : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of the control and gives it the key.
    PanelField(const QString& key, QString label, QWidget* control, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* control() const { return m_control; }
    void setLabel(QString label);
    void setNote(QString note);
    // A shown value that the control's accessible name carries after the
    // label ("Date: Thursday, 17 December 2026"), for a control whose own
    // text is that value; empty for the label alone.
    void setAccessibleValue(QString shownValue);
    // The message under the field, or none; the control's border turns red.
    void setMessage(std::optional<FormMessage> message);
    [[nodiscard]] const std::optional<FormMessage>& message() const { return m_message; }
    // The shown (translated) message, empty without one.
    [[nodiscard]] QString shownMessage() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QString m_label;
    QString m_note;
    QString m_accessibleValue;
    std::optional<FormMessage> m_message;
    QWidget* m_control = nullptr;
    QLabel* m_labelText = nullptr;
    QLabel* m_noteText = nullptr;
    QLabel* m_messageText = nullptr;
    QWidget* m_trailer = nullptr;

    friend class PanelTextField;
};

// A one-line text field: the control is a QLineEdit.
class PanelTextField : public PanelField {
    Q_OBJECT

public:
    enum class Direction { interface, leftToRight, rightToLeft };

    PanelTextField(const QString& key, QString label, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* edit() const { return m_edit; }
    [[nodiscard]] QString text() const { return m_edit->text(); }
    void setText(const QString& text) { m_edit->setText(text); }

    // An English hint, or a shown one (a phone pattern) when not translated.
    void setHint(QString hint, bool translate = true);
    // An AppIcons name shown at the start of the field.
    void setLeadingIcon(const QString& icon);
    // The field reads in one direction whatever the interface's; right to
    // left also aligns the text to the right.
    void setTextDirection(Direction direction);
    // Limits the text and shows "length/maximum" under the field.
    void setMaximumLength(qsizetype maximum);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateHint();
    void updateCounter();

    QLineEdit* m_edit = nullptr;
    QLabel* m_counter = nullptr;
    QString m_hint;
    bool m_translateHint = true;
    qsizetype m_maximum = 0;
};

// Two fields side by side with a small gap when the row is at least 360
// logical pixels wide, else one above the other.
class ResponsiveFieldRow : public QWidget {
    Q_OBJECT

public:
    ResponsiveFieldRow(QWidget* first, QWidget* second, QWidget* parent = nullptr);

    static constexpr int sideBySideWidth = 360;
    [[nodiscard]] bool isSideBySide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_layout = nullptr;
};

// While busy, a small turning ring stands in for the button's icon; after,
// the icon comes back.
void setButtonBusy(QPushButton* button, bool busy, const QString& icon);

// A thin indeterminate bar for "loading".
QWidget* loadingBar(const QString& key, QWidget* parent);
