// Session identity: a session is its form's handle plus a 128-bit key from the operating
// system's random source. The page sends the key as the "tarvokey" header with every request
// that names the session; a request without the right key is treated as naming no session.
#pragma once

#include "Forms.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Gives AForm its key (32 lowercase hex digits) unless it has one.
void EnsureSessionKey(TCustomForm* AForm);

// The value of the first header line named AName (letter case ignored), blanks around it
// removed; empty when there is none.
std::string_view HeaderValue(const std::vector<std::string>& AHeaderLines, std::string_view AName);

// Whether the "tarvokey" header of the request equals AForm's key, compared in constant time.
// A form that has no key yet matches nothing.
bool SessionKeyMatches(const TCustomForm* AForm, const std::vector<std::string>& AHeaderLines);

// The same for a key that came some other way than the header (a beacon's body).
bool SessionKeyEquals(const TCustomForm* AForm, std::string_view AKey);

// The live form with handle AHandle if the request carries its key; nullptr otherwise, so a
// wrong key reads exactly as an unknown session.
TCustomForm* FindSessionForm(int64_t AHandle, const std::vector<std::string>& AHeaderLines);

// Blanks the key after every "tarvokey" in AText (a page or answer about to be logged): the log
// is no place for what opens a session.
void RedactSessionKeys(std::string& AText);

} // namespace tarvo
