// Where every file of the program lives: the data folder and the program folder under it.
#pragma once

#include <string>

namespace velmar {

// The data folder, always ending in '/': the user's documents folder (XDG DOCUMENTS directory, else
// ~/Documents) + "Korvenhall/", or the folder set with setPastaDadosOverride. Created with its
// parents when missing; a failure is reported ("Erro ao criar o caminho: ...") on the operator log
// and standard error, and the path is returned all the same.
std::string pastaDados();

// The program folder: pastaDados() + "VelmarSrv/", created when missing (same failure handling).
std::string pastaPrograma();

// Replaces the documents-folder rule (--data-dir, VELMARSRV_DATA_DIR, tests). Empty restores it.
void setPastaDadosOverride(const std::string& folder);

// Creates folder and its parents; on failure returns false and fills error.
bool criaPasta(const std::string& folder, std::string& error);

} // namespace velmar
