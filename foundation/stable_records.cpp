#include "foundation/stable_file.h"

struct SFDictionaryHolder {};
Dictionary* SFB_Handle::mFileDictionary() const { return nullptr; }
void SFB_Handle::mDropFileDictionary() { delete m_dictionary; m_dictionary = nullptr; }
