// Marks the one operation that may run in the whole program; any other
// started meanwhile (from inside an event) is refused.
#pragma once

#include "archive/KivZip.h"

class TOperationGuard {
public:
  explicit TOperationGuard(const TKivZipBase* Z) : FOk(KivZipUnit().Running == nullptr) {
    if (FOk) KivZipUnit().Running = Z;
  }
  ~TOperationGuard() {
    if (FOk) KivZipUnit().Running = nullptr;
  }
  TOperationGuard(const TOperationGuard&) = delete;
  TOperationGuard& operator=(const TOperationGuard&) = delete;
  bool Ok() const { return FOk; }

private:
  bool FOk;
};
