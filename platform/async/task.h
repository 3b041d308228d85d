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

#include <QCoroTask>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QCoroSignal>
