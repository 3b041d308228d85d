#pragma once

// Text lookup keyed by the English wording. Every shown text goes through
// text() or format() when it is shown; the Arabic interface reads the two
// translation tables, the English one returns the key.

#include <QString>
#include <QVariant>

#include <utility>

class QWidget;

// Placeholder values for format(), in the order they are applied.
using FormatValues = QList<std::pair<QString, QVariant>>;

class AppLocalizations {
public:
    // "en" or "ar"; anything else counts as English.
    explicit AppLocalizations(QString languageCode = QStringLiteral("en"));

    // The instance for the widget's AppLocaleScope, or English when the widget
    // has no scope above it (the start-up screens).
    static AppLocalizations of(const QWidget* widget);
    static const AppLocalizations& english();

    [[nodiscard]] const QString& languageCode() const { return m_languageCode; }
    [[nodiscard]] bool isArabic() const { return m_languageCode == QLatin1String("ar"); }

    [[nodiscard]] QString text(const QString& key) const;
    // text(key) with every "{name}" filled from values, in one pass over the
    // translated text, so a value that itself holds "{other}" stays as written.
    // A null value gives "null"; a placeholder without a value stays.
    [[nodiscard]] QString format(const QString& key, const FormatValues& values) const;

    // Fixed getters.
    [[nodiscard]] QString reviews() const;
    [[nodiscard]] QString scheduling() const;
    [[nodiscard]] QString clinicProfile() const;
    [[nodiscard]] QString clinicProfileDescription() const;
    [[nodiscard]] QString clinicSettings() const;
    [[nodiscard]] QString settingsDescription() const;
    [[nodiscard]] QString editor() const;
    [[nodiscard]] QString viewOnly() const;
    [[nodiscard]] QString language() const;
    [[nodiscard]] QString active() const;
    [[nodiscard]] QString inactive() const;

    // Phrase functions (counts, weekday and month names, week ranges, times)
    // follow in app_localizations_phrases.cpp.

private:
    QString m_languageCode;
};
