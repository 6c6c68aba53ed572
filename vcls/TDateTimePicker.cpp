// Renderer of TDateTimePicker: an el-date-picker ("yyyy-MM-dd") or, for dtkTime, an
// el-time-picker ("HH:mm:ss") bound to __val; a pick reports "onchange".
#include "qxCommon.h"

#include <cstdio>

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmColorVars | qmHint;

// Uses the same layout as value-format in Head, so the picker reads __val as is; a time of 9:05:03
// becomes "09:05:03".
std::string ValueText(const TDateTimePicker* P) {
  char Buf[32];
  if (P->Kind == dtkTime) {
    int H, M, S;
    DecodeTime(P->DateTime, H, M, S);
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d", H, M, S);
  } else {
    int Y, Mo, D;
    DecodeDate(P->DateTime, Y, Mo, D);
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d", Y, Mo, D);
  }
  return Buf;
}

void Members(TqxMembers& M, TDateTimePicker* P) {
  qxAddControlMembers(M, P, Set, clWindow);
  M.Add(P, "val", ValueText(P));
}

// Exactly ADigits digits.
bool Digits(std::string_view S, size_t AFrom, size_t ADigits, int& AOut) {
  // Fails when the field runs past the end of S or holds any non-digit, so "2024-1-05" is refused.
  if (AFrom + ADigits > S.size())
    return false;
  AOut = 0;
  for (size_t K = AFrom; K < AFrom + ADigits; ++K) {
    if (S[K] < '0' || S[K] > '9')
      return false;
    AOut = AOut * 10 + (S[K] - '0');
  }
  return true;
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.qx-ctl.el-date-editor .el-input__inner{height:100%;font:inherit;"
                       "color:var(--qx-fc,#606266);background-color:var(--qx-bg,#FFF)}"
                       ".qx-ctl.el-date-editor .el-input__icon{line-height:100%}</style>")

void Head(TqxLines& L, TDateTimePicker* P) {
  const std::string& N = qxCheckedName(P);
  const bool Time = P->Kind == dtkTime;
  L << qxTooltipOpen(P) << (Time ? "<el-time-picker" : "<el-date-picker type=\"date\"")
    << qxAttrs(P, Set) << ' ' << qxDisabled(P) << " :clearable=\"false\" value-format=\""
    << (Time ? "HH:mm:ss" : "yyyy-MM-dd") << "\" v-model=\"" << N << "__val\" @change=\""
    << qxMemberEvent(P, "val", "onchange") << "\">"
    << (Time ? "</el-time-picker>" : "</el-date-picker>") << qxTooltipClose(P) << qxEnd;
}
QX_HEAD_EXPORTS(TDateTimePicker, Head)

QX_MEMBER_EXPORTS(TDateTimePicker, Members)

void Event(TDateTimePicker* P, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) != "onchange")
    return;
  const std::string V = qxEventValue(ACommand);
  int A = 0, B = 0, C = 0;
  // Only two shapes are accepted: a 10-character "yyyy-MM-dd" with month 1 to 12 and day 1 to 31,
  // or an 8-character "HH:mm:ss" below 24:60:60.
  if (V.size() == 10 && V[4] == '-' && V[7] == '-' && Digits(V, 0, 4, A) && Digits(V, 5, 2, B) &&
      Digits(V, 8, 2, C) && B >= 1 && B <= 12 && C >= 1 && C <= 31) {
    int Y, M, D;
    // The date is kept only if encoding it and decoding it again gives back the same year, month
    // and day; otherwise the command throws.
    DecodeDate(EncodeDate(A, B, C), Y, M, D);
    if (Y != A || M != B || D != C)
      throw std::invalid_argument("no such date: " + V);
    // A date sets the date part only and a time sets the time part only.
    P->SetDate(EncodeDate(A, B, C));
  } else if (V.size() == 8 && V[2] == ':' && V[5] == ':' && Digits(V, 0, 2, A) &&
             Digits(V, 3, 2, B) && Digits(V, 6, 2, C) && A < 24 && B < 60 && C < 60) {
    P->SetTime(EncodeTime(A, B, C));
  } else {
    throw std::invalid_argument("date picker value \"" + V + "\" is no date or time");
  }
  // Reached only after a valid value is stored, because every bad value throws first.
  qxFire(P->OnChange, P);
}
QX_EVENT_EXPORTS(TDateTimePicker, Event)
