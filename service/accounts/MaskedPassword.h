#pragma once
// Database addresses in messages without their secret: the error text of a
// mistyped address may quote it whole, and a log or a terminal is read by
// more people than the password is meant for.

#include <string>

namespace zel::service {

// `text` with every password it holds shown as "***": the one in a URI's
// user part (scheme://user:password@host) and the value of every
// "...password=" setting (a URI parameter or a key=value pair, quoted or
// not). Errs on the side of hiding too much.
std::string MaskPassword(const std::string& text);

} // namespace zel::service
