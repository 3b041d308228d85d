/*
 * Holds the interface language as a single Arabic flag and reports it as "ar" or "en". load()
 * builds the saving controller from the preferences. setLocale() changes the flag, notifies
 * listeners and then writes the new code back.
 */
#include "core/localization/app_locale_controller.h"

#include "platform/preferences/preferences.h"

#include <QDebug>

namespace {

// Only the text before the first "_" or "-" is compared, ignoring case, so "AR-jo" counts as
// Arabic.
bool isArabicCode(const QString& code)
{
    // The language part of a locale name: "ar" of "ar_JO" or "ar-JO".
    QStringView language(code);
    for (qsizetype i = 0; i < language.size(); ++i) {
        if (language[i] == u'_' || language[i] == u'-') {
            language = language.first(i);
            break;
        }
    }
    return language.compare(QLatin1String("ar"), Qt::CaseInsensitive) == 0;
}

} // namespace

AppLocaleController::AppLocaleController(QObject* parent) : QObject(parent) { }

AppLocaleController::AppLocaleController(bool arabic, bool savesToPreferences)
    : m_arabic(arabic), m_savesToPreferences(savesToPreferences)
{
}

AppLocaleController::~AppLocaleController() = default;

QString AppLocaleController::preferenceKey()
{
    return QStringLiteral("app_locale");
}

QCoro::Task<std::unique_ptr<AppLocaleController>> AppLocaleController::load()
{
    platform::Preferences& preferences = platform::Preferences::instance();
    const std::optional<QString> stored = preferences.getString(preferenceKey());
    // Only the exact stored text "ar" selects Arabic; setLocale always stores that normalised
    // form.
    const bool arabic = stored.has_value() && *stored == QLatin1String("ar");
    co_return std::unique_ptr<AppLocaleController>(new AppLocaleController(arabic, true));
}

QString AppLocaleController::locale() const
{
    return m_arabic ? QStringLiteral("ar") : QStringLiteral("en");
}

QCoro::Task<void> AppLocaleController::setLocale(QString code)
{
    const bool arabic = isArabicCode(code);
    // Setting "ar_JO" while Arabic is already chosen returns here, with no signal and no write.
    if (arabic == m_arabic)
        co_return;
    m_arabic = arabic;
    // These are taken before the signal, so the value saved and whether to save belong to this
    // call even if a slot changes the controller.
    const QString saved = locale();
    const bool save = m_savesToPreferences;
    emit localeChanged();
    if (!save)
        co_return;
    try {
        const QString key = preferenceKey();
        QCoro::Task<void> saving = platform::Preferences::instance().setString(key, saved);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        // The new language stays in effect for this run.
        qDebug().noquote() << "Saving the interface language failed:" << error.what();
    }
}
