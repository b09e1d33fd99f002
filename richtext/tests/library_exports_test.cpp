// What liblunevo.so exports and needs, read from the file by binutils: the
// classes' members and virtual tables, nothing of the platform layer or of
// the library's own helpers or edit control, and the platform library found
// beside it.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "testing/command_output.h"

namespace {

// The names nm gives the symbols the library defines for others to use.
std::set<std::string> exportedNames() {
  // nm reads the dynamic symbol table, leaves out the symbols the library only imports, and
  // demangles the rest, so the names below are compared as C++ signatures.
  std::istringstream lines(command_output(std::string("nm -D --defined-only -C ") + LUNEVO_LIBRARY));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    // "<address> <type> <name>"
    std::size_t type = line.find(' ');
    // The name starts three characters after the first space: in "0012 T foo" the space is at 4
    // and the name at 7. The size test keeps substr from throwing on a shorter line.
    if (type == std::string::npos || type + 3 > line.size()) continue;
    // A set, because the complete-object and base-object constructors are separate symbols that
    // demangle to one name.
    names.insert(line.substr(type + 3));
  }
  return names;
}

// Works in both directions: each name listed here must be exported, and no exported name may
// belong to the platform, the edit control or an anonymous namespace.
TEST(LunevoLibrary, ExportsTheClassesAndNothingOfThePlatform) {
  const std::set<std::string> names = exportedNames();
  // An empty set would pass the loop over forbidden names without checking anything, so a failed
  // nm run has to stop the test here.
  ASSERT_FALSE(names.empty()) << "nm read nothing from " << LUNEVO_LIBRARY;
  // Names must match the demangled text exactly, with default template arguments, the __cxx11
  // namespace and trailing const. Changing a parameter type in a public method therefore means
  // changing its entry. Long entries are adjacent literals that the compiler joins; a comma lost
  // between two entries would join them in the same way into one name that is never found.
  const char* expected[] = {
      "vtable for CRichTextCharFormat",
      "typeinfo for CRichTextCharFormat",
      "CRichTextCharFormat::CRichTextCharFormat()",
      "CRichTextCharFormat::CRichTextCharFormat(CRichTextCharFormat const&)",
      "CRichTextCharFormat::~CRichTextCharFormat()",
      "CRichTextCharFormat::operator=(CRichTextCharFormat const&)",
      "CRichTextCharFormat::operator==(CRichTextCharFormat const&) const",
      "CRichTextCharFormat::SetFontFaceName(std::__cxx11::basic_string<char, std::char_traits<char>, "
      "std::allocator<char> > const&)",
      "CRichTextCharFormat::CreateTextFont(std::unique_ptr<plat::Font, std::default_delete<plat::Font> >&, "
      "plat::DeviceContext const*, int) const",
      "CRichTextCharFormat::MaxCharHeight(plat::DeviceContext const*) const",
      "CRichTextCharFormat::sGetFontFace(CRichTextCharFormat::EFontFaceType)",
      "CRichTextCharFormat::s_enumLogFonts",
      "vtable for CRichTextStrRun",
      "CRichTextStrRun::CRichTextStrRun()",
      "CRichTextStrRun::~CRichTextStrRun()",
      "CRichTextStrRun::GetCharFormat() const",
      "CRichTextStrRun::operator<(CRichTextStrRun const&) const",
      "CRichTextStrRun::GetRunHeight(plat::DeviceContext const*) const",
      "vtable for CRichTextStr",
      "CRichTextStr::CRichTextStr(std::__cxx11::basic_string<char, std::char_traits<char>, "
      "std::allocator<char> > const&, CRichTextCharFormat const&, unsigned short, CRichTextStr::EAlignment)",
      "CRichTextStr::~CRichTextStr()",
      "CRichTextStr::Append(CRichTextStr const&)",
      "CRichTextStr::GetStyleRunText(int, char*, int) const",
      "CRichTextStr::GetTextString(char*, int) const",
      "CRichTextStr::SetAngle(unsigned short)",
      "CEnumLogFonts::GetLogFont(std::__cxx11::basic_string<char, std::char_traits<char>, "
      "std::allocator<char> > const&) const",
      "CRichTextStr::CRichTextStr(CRichEditCtrl&, unsigned short, CRichTextStr::EAlignment)",
      "CRichTextStr::UpdateEditCtrl(CRichEditCtrl&) const",
      "CRichTextStr::Draw(plat::DeviceContext*, POINT const&, RECT const&) const",
      "CRichTextStr::Draw(plat::DeviceContext*, POINT const&, RECT const&, bool, "
      "std::vector<int, std::allocator<int> >*) const",
      "CRichTextStr::GetDrawingDimensions(plat::DeviceContext*) const",
      "CRichTextStr::GetDrawingVertices(plat::DeviceContext*, POINT const&, POINT*) const",
      "CRichTextStr::GetLineHeight(int, plat::DeviceContext const*) const",
      "vtable for CRichText",
      "typeinfo for CRichText",
      "CRichText::CRichText()",
      "CRichText::CRichText(CRichText const&)",
      "CRichText::~CRichText()",
      "CRichText::operator=(CRichText const&)",
      "CRichText::EnterEditMode(plat::Window*, RECT const&)",
      "CRichText::EnterEditMode(plat::Window&, RECT const&)",
      "CRichText::ExitEditMode()",
      "CRichText::SetSelectionStyle(unsigned int, unsigned int)",
      "CRichText::SetSelectionStyle(unsigned int, unsigned int, int)",
      "CRichText::SetSelectionFontFace(char const*)",
      "CRichText::SetSelectionFontFace(std::__cxx11::basic_string<char, std::char_traits<char>, "
      "std::allocator<char> > const&)",
      "CRichText::GetSelectionCharFormat(CHARFORMAT&) const",
      "CRichText::GetDrawingVertices(plat::DeviceContext*, POINT const&, POINT*) const",
  };
  // EXPECT and not ASSERT, so one run reports the whole list of missing names.
  for (const char* name : expected) EXPECT_TRUE(names.count(name)) << "not exported: " << name;
  for (const std::string& name : names) {
    // rfind with position 0 matches only at the start of the name.
    // CRichTextStr::Draw(plat::DeviceContext*, ...) may mention the platform in its parameters,
    // while a name that begins with plat:: fails.
    EXPECT_NE(name.rfind("plat::", 0), 0u) << "a platform symbol: " << name;
    // The edit control is the library's own business.
    EXPECT_NE(name.rfind("CRichEditCtrl::", 0), 0u) << "the edit control: " << name;
    // Searched anywhere in the name, unlike the prefixes above, because the marker can follow an
    // enclosing namespace or stand in a parameter list.
    EXPECT_EQ(name.find("(anonymous namespace)"), std::string::npos) << "a helper: " << name;
  }
}

// Reads the dynamic section, which tells the loader what to load with the library and where to
// look for it.
TEST(LunevoLibrary, NeedsThePlatformLibraryFoundBesideIt) {
  const std::string dynamic = command_output(std::string("readelf -d ") + LUNEVO_LIBRARY);
  EXPECT_NE(dynamic.find("Shared library: [libgv_platform.so]"), std::string::npos) << dynamic;
  // The loader replaces $ORIGIN with the directory of the library itself, so the two libraries can
  // be moved together. The runpath is searched after LD_LIBRARY_PATH.
  EXPECT_NE(dynamic.find("Library runpath: [$ORIGIN]"), std::string::npos) << dynamic;
  // The older RPATH entry is searched before LD_LIBRARY_PATH, so it would take away the chance to
  // override the directory from the environment.
  EXPECT_EQ(dynamic.find("(RPATH)"), std::string::npos) << dynamic;
}

}  // namespace
