#pragma once

// Whether a signed-in user may enter the assigned clinic, from the profile,
// the membership in that clinic and the clinic itself, and the one place
// where that decision is enforced on the clinic's data.
//
// The gate follows the decision live (watchSessionAccess); every repository
// of a clinic's data checks it again where the data is touched: writes inside
// their transaction (runClinicTransaction), one-off reads before the read
// (checkClinicAccess) and live streams for as long as they run
// (guardClinicStream). A refusal is a DatabaseException "permission-denied",
// the failure the clinic's database gives for a request its rules refuse, so
// pages treat it like any other refused request.

#include "models/app_user.h"
#include "models/clinic.h"
#include "models/clinic_member.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

enum class SessionAccessDecision {
    authorized,
    profileMissing,
    userInactive,
    clinicNotAssigned,
    clinicMissing,
    clinicInactive,
    membershipMissing,
    membershipInactive,
};

// The first rule that holds decides: no profile; inactive profile; no clinic
// assigned (neither defaultClinicId nor clinicId); no membership; inactive
// membership; no clinic; then authorized for an active clinic, else
// clinicInactive.
SessionAccessDecision evaluateSessionAccess(const std::optional<AppUser>& user, const std::optional<Clinic>& clinic,
                                            const std::optional<ClinicMember>& member);

// What an operation on a clinic's data asks of the acting user: the rights
// every active member has, or those of an owner or admin (the settings).
enum class ClinicAccessLevel { member, manager };

// One user's access as it stands: the decision and the records it was made
// from (each none when it was not read or does not exist).
struct SessionAccess {
    SessionAccessDecision decision = SessionAccessDecision::profileMissing;
    std::optional<AppUser> user;
    std::optional<Clinic> clinic;
    std::optional<ClinicMember> member;

    // The clinic the profile assigns (defaultClinicId, else clinicId).
    [[nodiscard]] std::optional<QString> clinicId() const { return user ? user->assignedClinicId() : std::nullopt; }
    // Authorized, for this very clinic (a user acts only for the clinic the
    // profile assigns), with the rights the level asks for.
    [[nodiscard]] bool permits(const QString& clinicId, ClinicAccessLevel level) const;

    friend bool operator==(const SessionAccess&, const SessionAccess&) = default;
};

// The fixed text of every refusal.
QString clinicAccessDeniedMessage();
// DatabaseException "permission-denied" with that text.
[[noreturn]] void throwClinicAccessDenied();

// Reads, through the transaction, the acting user's account, profile,
// membership in the clinic and the clinic, and throws "permission-denied"
// unless they let the user act for the clinic at the level. Call it before
// the transaction's other reads; a change to any of those documents made
// before the commit is seen, so access taken away is never written past.
void requireClinicAccess(platform::Transaction& tx, const platform::Firestore& store, const QString& clinicId,
                         const QString& uid, ClinicAccessLevel level = ClinicAccessLevel::member);

// Runs work in one transaction after requireClinicAccess: the write of a
// clinic's repository. Nothing is written when access is refused.
[[nodiscard]] QCoro::Task<void> runClinicTransaction(platform::Firestore store, QString clinicId, QString uid,
                                                     std::function<void(platform::Transaction&)> work,
                                                     ClinicAccessLevel level = ClinicAccessLevel::member);

// The same for a write whose transaction has a result.
template <class T>
[[nodiscard]] QCoro::Task<T> runClinicTransaction(platform::Firestore store, QString clinicId, QString uid,
                                                  std::function<T(platform::Transaction&)> work,
                                                  ClinicAccessLevel level = ClinicAccessLevel::member)
{
    std::function<T(platform::Transaction&)> checked = [store, clinicId, uid, level,
                                                        work = std::move(work)](platform::Transaction& tx) -> T {
        requireClinicAccess(tx, store, clinicId, uid, level);
        return work(tx);
    };
    // A named task: GCC 12 mishandles temporaries inside co_await.
    QCoro::Task<T> transaction = store.runTransaction<T>(std::move(checked));
    co_return co_await std::move(transaction);
}

// The same check for a one-off read, made just before it: reads the same
// documents and fails "permission-denied" unless they permit the access.
[[nodiscard]] QCoro::Task<void> checkClinicAccess(platform::Firestore store, QString clinicId, QString uid,
                                                  ClinicAccessLevel level = ClinicAccessLevel::member);

// The user's access, live: the profile is followed, then the membership in
// the profile's clinic while the profile is active, then the clinic while the
// membership is active (as the gate reads them), and an event is delivered
// each time the three are known after a change. A failed read arrives as an
// error event and ends the stream. Throws ArgumentError at once for a uid that
// is empty or holds "/".
[[nodiscard]] platform::Stream<SessionAccess> watchSessionAccess(const platform::Firestore& store, const QString& uid);

namespace session_access_detail {
// Starts `start` once access first permits the clinic, and calls `denied` once
// (and stops following) when access stops permitting it or cannot be read.
platform::Subscription followClinicAccess(const platform::Firestore& store, const QString& clinicId, const QString& uid,
                                          ClinicAccessLevel level, std::function<void()> start,
                                          std::function<void(std::exception_ptr)> denied);
} // namespace session_access_detail

// A stream of a clinic's data that delivers only while the user may read
// that clinic: it starts once access is confirmed, and ends with a
// "permission-denied" error event the moment access is taken away.
template <class T>
platform::Stream<T> guardClinicStream(platform::Stream<T> source, const platform::Firestore& store,
                                      const QString& clinicId, const QString& uid,
                                      ClinicAccessLevel level = ClinicAccessLevel::member)
{
    return platform::Stream<T>([source = std::move(source), store, clinicId, uid,
                                level](typename platform::Stream<T>::Sink out) -> std::function<void()> {
        // Both subscriptions deliver on the listening thread, so the state
        // needs no lock; it lives until the listener cancels. The source is
        // kept here, not in the callbacks: the store may let go of those on
        // its own thread, and the source holds the store.
        struct State {
            platform::Stream<T> source;
            platform::Subscription data;
            platform::Subscription access;
        };
        auto state = std::make_shared<State>();
        state->source = source;
        std::weak_ptr<State> weak = state;
        state->access = session_access_detail::followClinicAccess(
            store, clinicId, uid, level,
            [weak, out] {
                if (auto self = weak.lock())
                    self->data = self->source.listen([out](const T& value) { out->deliver(value); },
                                                     [out](std::exception_ptr error) { out->deliverError(error); });
            },
            [weak, out](std::exception_ptr error) {
                if (auto self = weak.lock())
                    self->data.cancel();
                out->deliverError(std::move(error));
            });
        return [state] {
            state->data.cancel();
            state->access.cancel();
        };
    });
}
