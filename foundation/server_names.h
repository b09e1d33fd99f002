// Texts of the codes that documents and settings store for an identification
// server, a plate and a gel.
#pragma once
#include <string>

std::string server_type_name(int code);
// Exact, case-sensitive match of the whole name; 0 when no row matches.
int server_type_code(const std::string& name);
std::string plate_type_name(int code);
std::string gel_type_name(int code);
