#pragma once

// Asynchronous operations are coroutines returning QCoro::Task<T>. Every
// failure, argument checks included, is thrown inside the coroutine and so
// reaches the awaiting caller; an operation documented to fail "at once"
// throws before it returns its task.
//
// Widgets check that they are still shown after every co_await:
//     const QPointer self(this);
//     co_await repository.save(...);
//     if (!self) co_return;
//
// GCC 12 mishandles temporaries that live across a suspension inside a
// co_await expression (they can be destroyed twice or too early). Keep
// every co_await on a named value: build the arguments and the task first,
// then await it as its own statement.
//     const platform::DocumentReference ref = m_firestore.doc(FirestorePaths::clinic(clinicId));
//     QCoro::Task<platform::DocumentSnapshot> read = ref.get();
//     const platform::DocumentSnapshot snapshot = co_await read;

#include <QCoroTask>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QCoroSignal>
