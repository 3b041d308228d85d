#pragma once

// The chosen interface language, English ("en") or Arabic ("ar"). The
// controller that start-up loads reads it from and saves it to the local
// preferences under "app_locale"; the store-less one (made with the plain
// constructor) holds English and never saves.

#include "core/localization/app_localizations.h"
#include "platform/async/task.h"

#include <QObject>
#include <QString>

#include <memory>

class AppLocaleController : public QObject {
    Q_OBJECT

public:
    // English, without a preference store: language changes are not saved.
    explicit AppLocaleController(QObject* parent = nullptr);
    ~AppLocaleController() override;

    // Reads "app_locale" from the preferences: a stored "ar" gives Arabic,
    // anything else (missing, "en", another text) English. A failure of the
    // store, or a stored value that is not a text, ends the load with that
    // failure.
    [[nodiscard]] static QCoro::Task<std::unique_ptr<AppLocaleController>> load();

    // "en" or "ar".
    [[nodiscard]] QString locale() const;
    [[nodiscard]] bool isArabic() const { return m_arabic; }
    [[nodiscard]] AppLocalizations localizations() const { return AppLocalizations(locale()); }
    [[nodiscard]] bool savesToPreferences() const { return m_savesToPreferences; }

    // Arabic when the code's language is "ar" ("ar", "ar_JO", "ar-JO"),
    // otherwise English. The same language as now does nothing. Otherwise the
    // controller switches and emits localeChanged() at once, then saves the
    // choice (when it has a store). A failed save keeps the switch for this
    // run; it is written to the debug log only.
    QCoro::Task<void> setLocale(QString code);

    // The preference key.
    [[nodiscard]] static QString preferenceKey();

signals:
    void localeChanged();

private:
    AppLocaleController(bool arabic, bool savesToPreferences);

    bool m_arabic = false;
    bool m_savesToPreferences = false;
};
