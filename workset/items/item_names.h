// The rule every workset item name must pass.
#pragma once
#include <cstddef>

class Gvrwin;

constexpr std::size_t kItemNameMaxChars = 60;
// The reason buffer of ws_check_item_name.
constexpr std::size_t kItemNameReasonChars = 360;

// True when the name is allowed; otherwise false with the reason in the
// buffer, cut to its size: "(blank)", "Leading .", "(too long)" (above 60
// characters), or the refused characters (unprintable ones below 128 and
// \ / : = * ? " ' < > | ( )), each once, in order of first appearance.
bool ws_validate_item_name(const char* name, char* reason, std::size_t size);
// ws_validate_item_name; a refused name shows the alert "Sorry, the name
// '%s' may not be used." with "Remove the following characters: " and the
// reason, placed on the window, and gives false.
bool ws_check_item_name(const char* name, Gvrwin* placement);
