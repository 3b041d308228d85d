/*
 * Decides and enforces whether a signed-in user may act for a clinic. evaluateSessionAccess
 * applies the ordered rules to the profile, membership and clinic, and permitted adds the
 * account's disabled flag on top. requireClinicAccess reads the four documents through a
 * transaction, and checkClinicAccess reads them one after another before a one-off read; both
 * refuse through throwClinicAccessDenied. watchSessionAccess gives each listener its own
 * SessionAccessFollower, which follows the profile, then the membership, then the clinic.
 * followClinicAccess joins that stream with the account document to start a guarded stream once
 * and end it once.
 */
#include "auth/session_access.h"

#include "core/errors.h"
#include "core/firebase/firestore_paths.h"
#include "platform/auth/auth_client.h"

#include <utility>

using platform::DatabaseException;
using platform::DocumentReference;
using platform::DocumentSnapshot;
using platform::Firestore;
using platform::Subscription;

// The checks run in a fixed order and the first failing one decides. For example, an inactive
// profile with no membership gives userInactive, and an inactive membership in a clinic that does
// not exist gives membershipInactive, because the clinic is looked at last.
SessionAccessDecision evaluateSessionAccess(const std::optional<AppUser>& user, const std::optional<Clinic>& clinic,
                                            const std::optional<ClinicMember>& member)
{
    if (!user)
        return SessionAccessDecision::profileMissing;
    if (!user->active)
        return SessionAccessDecision::userInactive;
    if (!user->assignedClinicId())
        return SessionAccessDecision::clinicNotAssigned;
    if (!member)
        return SessionAccessDecision::membershipMissing;
    if (!member->active)
        return SessionAccessDecision::membershipInactive;
    if (!clinic)
        return SessionAccessDecision::clinicMissing;
    // An existing clinic whose active flag is false falls through to clinicInactive.
    if (clinic->active)
        return SessionAccessDecision::authorized;
    return SessionAccessDecision::clinicInactive;
}

// Needs three things: an authorized decision, the asked-for id equal to the profile's assigned
// clinic, and a membership record. Being authorized for "a" and asking for "b" gives false. The
// member level accepts any such member, and the manager level also needs hasManagerRights.
bool SessionAccess::permits(const QString& id, ClinicAccessLevel level) const
{
    if (decision != SessionAccessDecision::authorized || clinicId() != id || !member)
        return false;
    return level == ClinicAccessLevel::member || member->hasManagerRights();
}

QString clinicAccessDeniedMessage()
{
    return QStringLiteral("The signed-in user may not use this clinic's data");
}

void throwClinicAccessDenied()
{
    throw DatabaseException(QStringLiteral("permission-denied"), clinicAccessDeniedMessage());
}

namespace {

// A "/" in either id would name documents other than the user's own profile
// and membership, so such ids are refused before any path is built.
bool isPlainId(const QString& id)
{
    // "" and "  " are refused as empty, and "a/b" is refused for its slash.
    return !id.trimmed().isEmpty() && !id.contains(QLatin1Char('/'));
}

// The profile is read through exists() and dataOrEmpty(), while the membership and clinic readers
// below test data() itself.
std::optional<AppUser> profileOf(const DocumentSnapshot& snapshot)
{
    if (!snapshot.exists())
        return std::nullopt;
    return AppUser::fromFirestore(snapshot.id(), snapshot.dataOrEmpty());
}

std::optional<ClinicMember> memberOf(const DocumentSnapshot& snapshot)
{
    if (!snapshot.data())
        return std::nullopt;
    return ClinicMember::fromFirestore(snapshot.id(), *snapshot.data());
}

std::optional<Clinic> clinicOf(const DocumentSnapshot& snapshot)
{
    if (!snapshot.data())
        return std::nullopt;
    return Clinic::fromFirestore(*snapshot.data());
}

// The documents one check reads.
struct AccessDocuments {
    DocumentReference account; // invalid for a uid that names no account
    DocumentReference profile;
    DocumentReference member;
    DocumentReference clinic;
};

// Only builds references; nothing is read here. The account reference comes from AuthClient and
// has an empty path when the uid names no account.
AccessDocuments accessDocuments(const Firestore& store, const QString& clinicId, const QString& uid)
{
    AccessDocuments docs;
    docs.account = platform::AuthClient::accountDocument(store, uid);
    docs.profile = store.doc(FirestorePaths::user(uid));
    docs.member = store.doc(FirestorePaths::member(clinicId, uid));
    docs.clinic = store.doc(FirestorePaths::clinic(clinicId));
    return docs;
}

// The check on what was read: an enabled account, and the profile, the
// membership and the clinic deciding authorized for this clinic.
bool permitted(const std::optional<DocumentSnapshot>& account, const DocumentSnapshot& profile,
               const DocumentSnapshot& member, const DocumentSnapshot& clinic, const QString& clinicId,
               ClinicAccessLevel level)
{
    // An account that was not read (none) does not refuse; only a read account marked disabled
    // does, before the other documents are weighed.
    if (account && platform::AuthClient::isDisabledAccount(*account))
        return false;
    SessionAccess access;
    access.user = profileOf(profile);
    access.member = memberOf(member);
    access.clinic = clinicOf(clinic);
    access.decision = evaluateSessionAccess(access.user, access.clinic, access.member);
    return access.permits(clinicId, level);
}

} // namespace

// Both ids are checked before any path is built. All four reads go through tx, so they belong to
// the same transaction as the caller's later writes.
void requireClinicAccess(platform::Transaction& tx, const Firestore& store, const QString& clinicId, const QString& uid,
                         ClinicAccessLevel level)
{
    if (!isPlainId(clinicId) || !isPlainId(uid))
        throwClinicAccessDenied();
    const AccessDocuments docs = accessDocuments(store, clinicId, uid);
    std::optional<DocumentSnapshot> account;
    // An empty path means there is no account document; account stays none, and permitted then
    // skips the disabled check.
    if (!docs.account.path().isEmpty())
        account = tx.get(docs.account);
    const DocumentSnapshot profile = tx.get(docs.profile);
    const DocumentSnapshot member = tx.get(docs.member);
    const DocumentSnapshot clinic = tx.get(docs.clinic);
    if (!permitted(account, profile, member, clinic, clinicId, level))
        throwClinicAccessDenied();
}

QCoro::Task<void> runClinicTransaction(Firestore store, QString clinicId, QString uid,
                                       std::function<void(platform::Transaction&)> work, ClinicAccessLevel level)
{
    // The check sits inside the function the store runs, ahead of work, so a refusal throws before
    // work touches the transaction.
    std::function<void(platform::Transaction&)> checked = [store, clinicId, uid, level,
                                                           work = std::move(work)](platform::Transaction& tx) {
        requireClinicAccess(tx, store, clinicId, uid, level);
        work(tx);
    };
    QCoro::Task<void> transaction = store.runTransaction(std::move(checked));
    co_await std::move(transaction);
}

// The same decision as requireClinicAccess, but the four reads are separate awaited gets, made in
// sequence rather than as one snapshot.
QCoro::Task<void> checkClinicAccess(Firestore store, QString clinicId, QString uid, ClinicAccessLevel level)
{
    if (!isPlainId(clinicId) || !isPlainId(uid))
        throwClinicAccessDenied();
    const AccessDocuments docs = accessDocuments(store, clinicId, uid);
    std::optional<DocumentSnapshot> account;
    if (!docs.account.path().isEmpty()) {
        QCoro::Task<DocumentSnapshot> readAccount = docs.account.get();
        account = co_await std::move(readAccount);
    }
    QCoro::Task<DocumentSnapshot> readProfile = docs.profile.get();
    const DocumentSnapshot profile = co_await std::move(readProfile);
    QCoro::Task<DocumentSnapshot> readMember = docs.member.get();
    const DocumentSnapshot member = co_await std::move(readMember);
    QCoro::Task<DocumentSnapshot> readClinic = docs.clinic.get();
    const DocumentSnapshot clinic = co_await std::move(readClinic);
    if (!permitted(account, profile, member, clinic, clinicId, level))
        throwClinicAccessDenied();
}

namespace {

// The live access of one user. Every event arrives on the listening thread,
// so the state needs no lock. The membership and the clinic are followed only
// when the gate would read them; a change of the profile's clinic follows
// the new clinic's documents instead.
class SessionAccessFollower : public std::enable_shared_from_this<SessionAccessFollower> {
public:
    using Sink = platform::Stream<SessionAccess>::Sink;

    // Only stores its inputs. Listening starts in start(), because weak_from_this is empty until a
    // shared_ptr owns the object.
    SessionAccessFollower(Firestore store, QString uid, Sink out)
        : m_store(std::move(store)), m_uid(std::move(uid)), m_out(std::move(out))
    {
    }

    // Only the profile is followed at first. onProfile opens the membership listener and onMember
    // opens the clinic listener.
    void start()
    {
        m_profileSub = m_store.doc(FirestorePaths::user(m_uid))
                           .snapshots()
                           .listen(
                               [weak = weak_from_this()](const DocumentSnapshot& snapshot) {
                                   // The callback holds a weak reference, so an event arriving
                                   // after the follower is gone does nothing.
                                   if (auto self = weak.lock())
                                       self->guarded(&SessionAccessFollower::onProfile, snapshot);
                               },
                               failureHandler());
    }

    // m_stopped is set first, so events already on their way are dropped by guarded and publish.
    void stop()
    {
        m_stopped = true;
        m_clinicSub.cancel();
        m_memberSub.cancel();
        m_profileSub.cancel();
    }

private:
    std::function<void(std::exception_ptr)> failureHandler()
    {
        return [weak = weak_from_this()](std::exception_ptr error) {
            if (auto self = weak.lock())
                self->fail(std::move(error));
        };
    }

    // A document that cannot be read as its record (a clinic whose working
    // hours are of the wrong kind) is a failed read like any other.
    void guarded(void (SessionAccessFollower::*handler)(const DocumentSnapshot&), const DocumentSnapshot& snapshot)
    {
        // Events that arrive after stop or fail are ignored.
        if (m_stopped)
            return;
        try {
            (this->*handler)(snapshot);
        } catch (...) {
            // Any exception from a handler, such as a record that cannot be parsed, ends the
            // stream as a failed read.
            fail(std::current_exception());
        }
    }

    // Runs at most once: stop comes before deliverError, so no access is published after the
    // error.
    void fail(std::exception_ptr error)
    {
        if (m_stopped)
            return;
        stop();
        m_out->deliverError(std::move(error));
    }

    void onProfile(const DocumentSnapshot& snapshot)
    {
        m_haveProfile = true;
        m_access.user = profileOf(snapshot);
        const AppUser* user = m_access.user ? &*m_access.user : nullptr;
        // A missing or inactive profile follows no clinic. The decision then comes from the
        // profile alone: profileMissing or userInactive.
        std::optional<QString> clinicId = user && user->active ? user->assignedClinicId() : std::nullopt;
        if (clinicId && clinicId->contains(QLatin1Char('/'))) {
            fail(std::make_exception_ptr(ArgumentError(QStringLiteral("A valid clinicId is required"))));
            return;
        }
        // The optionals are compared by value. A profile change that keeps the same clinic keeps
        // both listeners and republishes at once with the records already held.
        if (clinicId != m_clinicId) {
            m_clinicId = clinicId;
            m_clinicSub.cancel();
            m_memberSub.cancel();
            // The flags and records are reset so that publish waits for the new clinic's
            // membership instead of delivering the old clinic's records under the new id.
            m_haveMember = false;
            m_haveClinic = false;
            m_access.member.reset();
            m_access.clinic.reset();
            if (m_clinicId) {
                m_memberSub = m_store.doc(FirestorePaths::member(*m_clinicId, m_uid))
                                  .snapshots()
                                  .listen(
                                      [weak = weak_from_this()](const DocumentSnapshot& member) {
                                          if (auto self = weak.lock())
                                              self->guarded(&SessionAccessFollower::onMember, member);
                                      },
                                      failureHandler());
            }
        }
        // With a new clinic this returns until the membership is read; with no clinic it delivers
        // at once.
        publish();
    }

    void onMember(const DocumentSnapshot& snapshot)
    {
        m_haveMember = true;
        m_access.member = memberOf(snapshot);
        const bool active = m_access.member && m_access.member->active;
        // The clinic listener is opened once while the membership stays active; later membership
        // updates that stay active reuse it. m_haveClinic is cleared so publish waits for the
        // first clinic snapshot.
        if (active && !m_clinicSub.isActive()) {
            m_haveClinic = false;
            m_clinicSub = m_store.doc(FirestorePaths::clinic(*m_clinicId))
                              .snapshots()
                              .listen(
                                  [weak = weak_from_this()](const DocumentSnapshot& clinic) {
                                      if (auto self = weak.lock())
                                          self->guarded(&SessionAccessFollower::onClinic, clinic);
                                  },
                                  failureHandler());
        } else if (!active) {
            m_clinicSub.cancel();
            m_haveClinic = false;
            m_access.clinic.reset();
        }
        publish();
    }

    void onClinic(const DocumentSnapshot& snapshot)
    {
        m_haveClinic = true;
        m_access.clinic = clinicOf(snapshot);
        publish();
    }

    // Delivers the access once every document it depends on has been read.
    void publish()
    {
        // Example: profile active with clinic "c1", membership active, clinic not yet read, so
        // nothing is sent. The first clinic snapshot then delivers authorized, clinicInactive or
        // clinicMissing.
        if (m_stopped || !m_haveProfile)
            return;
        if (m_clinicId) {
            if (!m_haveMember)
                return;
            if (m_access.member && m_access.member->active && !m_haveClinic)
                return;
        }
        m_access.decision = evaluateSessionAccess(m_access.user, m_access.clinic, m_access.member);
        // Every completed change is delivered, even when the access equals the last one sent.
        m_out->deliver(m_access);
    }

    Firestore m_store;
    QString m_uid;
    Sink m_out;
    Subscription m_profileSub;
    Subscription m_memberSub;
    Subscription m_clinicSub;
    // The clinic whose membership and clinic documents are followed; none while the profile is
    // missing, inactive or assigns no clinic.
    std::optional<QString> m_clinicId;
    SessionAccess m_access;
    // Set by the first snapshot of each document and cleared whenever that document's listener is
    // replaced.
    bool m_haveProfile = false;
    bool m_haveMember = false;
    bool m_haveClinic = false;
    bool m_stopped = false;
};

} // namespace

// A bad uid throws here, at the call, not as a stream event. Each listener gets its own follower,
// and the cancel function holds it alive until it is stopped.
platform::Stream<SessionAccess> watchSessionAccess(const Firestore& store, const QString& uid)
{
    if (!isPlainId(uid))
        throw ArgumentError(QStringLiteral("A valid uid is required"));
    return platform::Stream<SessionAccess>(
        [store, uid](platform::Stream<SessionAccess>::Sink out) -> std::function<void()> {
            auto follower = std::make_shared<SessionAccessFollower>(store, uid, std::move(out));
            follower->start();
            return [follower] { follower->stop(); };
        });
}

namespace session_access_detail {

Subscription followClinicAccess(const Firestore& store, const QString& clinicId, const QString& uid,
                                ClinicAccessLevel level, std::function<void()> start,
                                std::function<void(std::exception_ptr)> denied)
{
    // Bad ids are refused as an error event on a listened stream, so denied is reached through a
    // stream like any other refusal.
    if (!isPlainId(clinicId) || !isPlainId(uid)) {
        // Refused like any other access, as an event of the stream.
        return platform::Stream<int>::error(std::make_exception_ptr(DatabaseException(
                                                QStringLiteral("permission-denied"), clinicAccessDeniedMessage())))
            .listen([](int) {}, std::move(denied));
    }
    // The account is followed beside the profile, membership and clinic: a
    // disabled account ends the stream as soon as they would.
    struct State {
        bool started = false;
        bool ended = false;
        // Each stays none until its first event, and decide waits until both are known.
        std::optional<bool> accessPermits;
        std::optional<bool> accountEnabled;
        Subscription access;
        Subscription account;
    };
    auto state = std::make_shared<State>();
    const std::weak_ptr<State> weak = state;
    // Only the first ending reaches denied; later refusals and errors are dropped.
    auto end = [weak, denied](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self || self->ended)
            return;
        self->ended = true;
        denied(std::move(error));
    };
    // Example: the account arrives enabled while access is still unknown, so decide waits. Access
    // then permits, so start runs once. A later event that stops permitting ends with
    // "permission-denied".
    auto decide = [weak, start = std::move(start), end]() {
        auto self = weak.lock();
        if (!self || self->ended || !self->accessPermits || !self->accountEnabled)
            return;
        if (!*self->accessPermits || !*self->accountEnabled) {
            end(std::make_exception_ptr(
                DatabaseException(QStringLiteral("permission-denied"), clinicAccessDeniedMessage())));
            return;
        }
        if (!self->started) {
            self->started = true;
            start();
        }
    };
    // A failed read on the access stream goes straight to end, so denied gets that error rather
    // than "permission-denied".
    state->access = watchSessionAccess(store, uid)
                        .listen(
                            [weak, clinicId, level, decide](const SessionAccess& access) {
                                if (auto self = weak.lock()) {
                                    self->accessPermits = access.permits(clinicId, level);
                                    decide();
                                }
                            },
                            end);
    state->account = platform::AuthClient::accountDocument(store, uid)
                         .snapshots()
                         .listen(
                             [weak, decide](const DocumentSnapshot& account) {
                                 if (auto self = weak.lock()) {
                                     // A disabled account refuses even while the profile,
                                     // membership and clinic still permit.
                                     self->accountEnabled = !platform::AuthClient::isDisabledAccount(account);
                                     decide();
                                 }
                             },
                             end);
    // The callbacks hold only weak references; this cancel function holds the state, and once the
    // state is gone they do nothing.
    return Subscription([state] {
        state->access.cancel();
        state->account.cancel();
    });
}

} // namespace session_access_detail
