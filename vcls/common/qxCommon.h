// What the standard renderers share: page member naming, literal encoding, the common members
// of a control (bounds, visibility, enabled state, colour, font), their bindings in the markup,
// the base style sheet and the reading of event commands.
#pragma once

#include "Vcl.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo {

// A page member's value: text, flag or whole number.
using TqxValue = std::variant<std::string, bool, int64_t>;

// The value as a JavaScript literal that may stand inside a <script> element.
std::string qxLiteral(const TqxValue& AValue);

// Component names become script identifiers and attribute texts, so only identifiers qualify.
bool qxIsIdentifier(std::string_view AName);
// AComponent's Name; throws std::invalid_argument for a name that is no identifier.
const std::string& qxCheckedName(const TComponent* AComponent);
// AComponent's Name + "__" + AProp, for a name that qxCheckedName accepts.
std::string qxMemberName(const TComponent* AComponent, std::string_view AProp);

// The ordered page members of one component (and of its parts, such as menu items). Both the
// data object and the state statements come from one list, so they cannot drift apart.
class TqxMembers {
public:
  void Add(const TComponent* AComponent, std::string_view AProp, TqxValue AValue);
  // A member the page keeps for itself: in the data object, never in the statements.
  void AddPageOnly(const TComponent* AComponent, std::string_view AProp, TqxValue AValue);

  // ["Button1__cap:\"OK\",", ...]
  std::string Data() const;
  // ["this.Button1__cap=\"OK\";", ...]
  std::string Statements() const;

private:
  struct TMember {
    std::string Name;
    std::string Literal;
    bool PageOnly;
  };
  std::vector<TMember> FMembers;
};

// Which common members a renderer's control carries.
enum TqxMemberSet : unsigned {
  qmEnabled = 1,   // __ena: the control and all its parents enabled
  qmColor = 2,     // __col: background colour, "" for the class's default colour
  qmFont = 4,      // __fnt __fsz __fcl __fwt __fsl __fdc
  qmColorVars = 8, // colours bind to --qx-bg/--qx-fc, for controls Element paints inside
};

// Appends, in this order: __lef __top __wid __hei (pixels, "12px"), __vis, then as ASet asks
// __ena, __col, and the font members. A Color equal to ADefaultColor (or clNone/clDefault)
// gives "", which leaves the theme's own colour in place.
void qxAddControlMembers(TqxMembers& AMembers, const TControl* AControl, unsigned ASet,
                         TColor ADefaultColor = clBtnFace);

// " data-qx=\"X\" class=\"qx-ctl AClass\" v-show=\"X__vis\" :style=\"{...}\"": the markup
// side of the common members, for the control's root element.
std::string qxControlAttrs(const TControl* AControl, unsigned ASet, std::string_view AClass = {});
// ":disabled=\"!X__ena\"".
std::string qxDisabledAttr(const TControl* AControl);
// "qxevent(0,'X','<AValueExpr>','<AEvent>',[!handle!])". AValueExpr is script text that the
// page evaluates inside the Vue instance, such as "this.Edit1__txt".
std::string qxEventCall(const TComponent* AComponent, std::string_view AValueExpr,
                        std::string_view AEvent);

// The rules every renderer's markup relies on, as one <style> line for qxGetExtra.
std::string qxBaseStyle();

// A JSON array text of the given lines.
std::string qxArray(const std::vector<std::string>& ALines);
inline std::string qxEmptyArray() {
  return "[]";
}

// --- Event commands ---------------------------------------------------------------------------

// The command object of qxGetEvent's AData; throws std::invalid_argument if it is not one.
nlohmann::ordered_json qxParseCommand(const std::string& AData);
// The event name "e", lower-cased; "" when the command has none (a timer's tick).
std::string qxEventName(const nlohmann::ordered_json& ACommand);
// The value "v" as the user gave it: the page sends it escape()-encoded. Throws when absent.
std::string qxEventValue(const nlohmann::ordered_json& ACommand);

// The component as the class this renderer serves; a host handing over anything else is a
// fault worth an error rather than a crash.
template <class T> T* qxCast(TComponent* AComponent) {
  auto* Result = dynamic_cast<T*>(AComponent);
  if (!Result)
    throw std::invalid_argument("renderer of " + std::string(T::StaticClass()->Name) + " got " +
                                (AComponent ? std::string(AComponent->ClassName()) : "null"));
  return Result;
}

} // namespace tarvo
