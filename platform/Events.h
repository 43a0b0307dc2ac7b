// Method-pointer events: a callable bound to an instance, fired only when
// assigned. Sender always travels by reference.
#pragma once

#include <functional>
#include <utility>

template <class Sig> class TEvent;

template <class R, class... Args> class TEvent<R(Args...)> {
public:
  TEvent() = default;
  template <class F> TEvent(F Fn) : FFn(std::move(Fn)) {}
  TEvent(std::nullptr_t) {}

  bool Assigned() const { return static_cast<bool>(FFn); }
  explicit operator bool() const { return Assigned(); }
  R operator()(Args... A) const { return FFn(std::forward<Args>(A)...); }

  // Binds a member function to an instance, the way a method pointer does.
  template <class C> static TEvent Bind(C* Obj, R (C::*M)(Args...)) {
    return TEvent([Obj, M](Args... A) { return (Obj->*M)(std::forward<Args>(A)...); });
  }

private:
  std::function<R(Args...)> FFn;
};
