// The field-service password that opens the second model's camera-file
// page of its setup wizard. It is a setting of the
// installation, kept only as a yescrypt hash (security/password_hash) in the
// section "Field Service" of the cutters' settings file; without one the hash
// of the word delivered with the instrument counts. What a user types is
// compared through the hash and never stored or logged.
#pragma once
#include <string>

constexpr const char* kFieldServiceSection = "Field Service";
constexpr const char* kFieldServicePasswordKey = "kFieldServicePasswordHash";
// The longest password the page takes.
constexpr int kFieldServicePasswordMax = 15;
// The hash of the word delivered with the instrument.
constexpr const char* kDeliveredFieldServiceHash =
    "$y$j9T$cGKMTZH.X0Q7pTwGM/0ti1$R5a6UNZ6y.15HD.tNmN.oeZ09aaIwZ88PHv0qhHUVt8";

// The stored hash, or the delivered one when the installation keeps none
// (or keeps something that is no yescrypt hash).
std::string field_service_password_hash();
// Whether the typed text is the whole password (longer texts never are).
bool field_service_password_matches(const char* typed);
// Stores the hash of a new password of 1 to kFieldServicePasswordMax
// characters; false with the reason in *failure.
bool field_service_password_store(const char* password, std::string* failure);

// The command-line option of the program that sets the password.
constexpr const char* kFieldServicePasswordOption = "--set-field-service-password";
constexpr const char* kFieldServicePrompt = "New field service password: ";
constexpr const char* kFieldServiceRepeatPrompt = "Type it again: ";
constexpr const char* kFieldServiceChangedText = "The field service password was changed.";
constexpr const char* kFieldServiceMismatchText = "The two entries differ; the password was not changed.";
constexpr const char* kFieldServiceLengthText = "The password must have 1 to 15 characters.";
constexpr const char* kFieldServiceHashFailedText = "The password could not be hashed.";

// Reads the new password twice from `in` (a terminal's echo switched off
// while it is read; stdin or any other descriptor as it is), prompting on
// `out`, and stores its hash. 0 when stored, else 1 with the reason on out.
int field_service_password_set_from_terminal(int in, int out);
