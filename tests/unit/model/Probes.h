// Objects of the real SDK classes that also note their destruction, so tests can see what an
// owner or parent took down with it and in which order.
#pragma once

#include "ExtCtrls.h"
#include "Menus.h"
#include "StdCtrls.h"

#include <string>
#include <vector>

namespace tarvo::test {

using TLog = std::vector<std::string>;

// Keeps the class name of its base, so the name-based tests treat it exactly like the base.
template <class Base> class TRecorded : public Base {
public:
  TRecorded(TComponent* AOwner, TLog& ALog, std::string AName) : Base(AOwner), FLog(ALog) {
    this->Name = std::move(AName);
  }
  ~TRecorded() override { FLog.push_back(this->Name); }

private:
  TLog& FLog;
};

} // namespace tarvo::test
