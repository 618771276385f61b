// Writes the JavaScript client proxy of the server methods: one class `metodos(connectionInfo)` with a
// function per method, and the JSProxyClassList the server-function page reads.
#pragma once

#include <string>

namespace velmar {

// The text of js/serverfunctions.js, from the operation table.
std::string escreveProxyJavaScript();

} // namespace velmar
