#pragma once

// The building blocks of the clinic settings page: a section card, a text
// field with its label, help text and validation message, and a drop-down
// with its label. Texts are English keys; each widget translates them itself
// and again when the interface language changes.

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;
class StatusChip;

// A card with an icon, a title, a description, an optional status chip beside
// the title and its content under them.
class SettingsSectionCard : public QFrame {
    Q_OBJECT

public:
    SettingsSectionCard(const QString& key, const QString& icon, QString title, QString description,
                        QWidget* parent = nullptr);

    // Where the section's content goes.
    [[nodiscard]] QVBoxLayout* content() const { return m_content; }
    // The chip beside the title (hidden until given content).
    [[nodiscard]] StatusChip* chip() const { return m_chip; }
    // For titles that come from the fixed getters: already translated texts.
    void setTitleText(const QString& title, const QString& description);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QString m_title;
    QString m_description;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    StatusChip* m_chip = nullptr;
    QVBoxLayout* m_content = nullptr;
};

// A labelled one-line text field. The line edit carries the key; the
// validation message under it carries the key + "-error".
class SettingsTextField : public QWidget {
    Q_OBJECT

public:
    SettingsTextField(const QString& key, QString label, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* edit() const { return m_edit; }
    void setHint(QString hint, bool translated = true);
    void setHelp(QString help);
    // An AppIcons name shown at the start or the end of the field.
    void setLeadingIcon(const QString& icon);
    QAction* setTrailingIcon(const QString& icon);
    // The message under the field (an English key, or none), looked up when shown.
    void setError(const std::optional<QString>& message);
    [[nodiscard]] std::optional<QString> error() const { return m_error; }
    // The text as the field shows it; the cursor stays when it does not change.
    void setText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QString m_label;
    QString m_hint;
    bool m_translateHint = true;
    QString m_help;
    std::optional<QString> m_error;
    QString m_leadingIcon;
    QString m_trailingIcon;
    QAction* m_leadingAction = nullptr;
    QAction* m_trailingAction = nullptr;
    QLabel* m_labelLabel = nullptr;
    QLineEdit* m_edit = nullptr;
    QLabel* m_helpLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
};

// A labelled drop-down with an optional message under it.
class SettingsChoiceField : public QWidget {
    Q_OBJECT

public:
    SettingsChoiceField(QString label, QWidget* parent = nullptr);

    [[nodiscard]] QComboBox* combo() const { return m_combo; }
    [[nodiscard]] QLabel* errorLabel() const { return m_errorLabel; }
    void setError(const std::optional<QString>& message);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QString m_label;
    std::optional<QString> m_error;
    QLabel* m_labelLabel = nullptr;
    QComboBox* m_combo = nullptr;
    QLabel* m_errorLabel = nullptr;
};

// An on-off switch: a pill with a knob, checkable like a check box, taken
// by Space and announced as a checkable button with its accessible name.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Marks a field as failing (the theme draws its border in the error colour).
void setFieldError(QWidget* field, bool failing);
