/*
 * Holds the texts of the detection and calibration messages and hands them to the message line in
 * one call. The rows are constant data in two runs of codes, 4500 to 4534 and 8500 to 8526.
 * app_register_messages has to run before the message line can find these codes, while
 * app_message_table gives direct access to the same rows without registering anything. The row
 * count lives in the header, so table and header have to change together.
 */
#include "shell/message_table.h"

#include <iterator>

namespace {

// Common start of rows 4509, 4510 and 4511. The compiler joins it to the literal that follows, so
// 4509 ends its first line with "of disk on the" and goes on with "'Temporary' drive." on the
// next. It has to stay a macro that expands to a literal, because a char pointer constant would
// not join. The %.1f in it means that each of the three messages needs a double as its argument.
#define DISK_NEEDED "Auto-detect requires at least %.1f Mb of disk on the\n"

// Many texts are printf formats, so a change to a conversion or to its order has to be matched
// where the message is shown: 4515 takes a string, an int and a double, 4516 a string and two
// ints. The short name after the text does not identify a row: 4513 and 4514 share one, as do 8512
// and 8524, and it is null in 4504 and 4523. Only the code is unique.
MessageCode kMessages[] = {
    {4500, "A Gel Image is required.", "nogimasgn", MSGKIND_WARNING},
    {4501, "There are no linepeaks available;\n    run line analysis.", "nolinepeaks",
     MSGKIND_WARNING},
    {4502, "Unable to find linepeak parameters;\n    your installation is incomplete.", "nolpkpar",
     MSGKIND_ERROR},
    {4503, "Find spots is done. Total found = %d", "findspotsdone", MSGKIND_NOTE},
    {4504, "Linepeak parameters missing.\n    File name <%s>.\n    Your installation is incomplete.",
     nullptr, MSGKIND_ERROR},
    {4505, "There are no 2-D Scans loaded.", "nogscloaded", MSGKIND_WARNING},
    {4506, "Gel <%s> has been selected already.", "gelalreadysel", MSGKIND_WARNING},
    {4507, "Auto-detect aborted.", "autdetabort", MSGKIND_WARNING},
    {4508, "No gels selected for auto-detect.", "autdetnogels", MSGKIND_WARNING},
    {4509, DISK_NEEDED "'Temporary' drive.", "autdetnotmppath", MSGKIND_ERROR},
    {4510, DISK_NEEDED "'Image Database' drive.", "autdetnoimgpath", MSGKIND_ERROR},
    {4511, DISK_NEEDED "drive that contains both the 'Temporary'\nand the 'Image Database' paths.",
     "autdetnotmpimg", MSGKIND_ERROR},
    {4512, "Gel <%s> has no 2-D Scans.", "nogscforgel", MSGKIND_WARNING},
    {4513, "Gel <%s> requires calibration.", "nogelcalib", MSGKIND_ERROR},
    {4514, "Gel <%s> requires calibration of exposure %d.", "nogelcalib", MSGKIND_ERROR},
    {4515, "Gel <%s> exposure %d slope (%.3f)\n    is outside the valid range. (.0002 - 20.0)",
     "badxposlope", MSGKIND_ERROR},
    {4516, "Gel <%s> exposures %d and %d have the same slope.", "samexposlope", MSGKIND_ERROR},
    {4517, "Gel <%s> failed the calibration check.", "gelfailedcalib", MSGKIND_ERROR},
    {4518, "Auto-detect requires %.1f Mb of Memory.", "autdetnoqvm", MSGKIND_ERROR},
    {4519, "Disk full, unable to save '%s'", "autdetdiskfull", MSGKIND_ERROR},
    {4520, "No write permission; unable to save '%s'", "autdetnoperm", MSGKIND_ERROR},
    {4521, "Errors in saving files:\n%s", "autdetsaveerr", MSGKIND_ERROR},
    {4522,
     "Unable to find auto-detect procedures (autdet_procs).\nYour installation is incomplete.",
     "noautdetprocs", MSGKIND_ERROR},
    {4523, "Auto-detect procedures missing.\nFile name <%s>.\nYour installation is incomplete.",
     nullptr, MSGKIND_ERROR},
    {4524, "Unknown function <%s> in auto-detect procedure.", "autdetbadfunc", MSGKIND_WARNING},
    {4525, "There are no Gelspots to release.", "nogsprelease", MSGKIND_WARNING},
    {4526, "There is no Gel Image for Gelspots '%s'", "nogimforgsp", MSGKIND_WARNING},
    {4527, "No auto-detect log file exists in <%s>", "noautdetlog", MSGKIND_WARNING},
    {4528, "You can not fit spots on this image,\nonly on Gel Images or Gelspots.", "nofithere",
     MSGKIND_WARNING},
    {4529, "Run spot detection before fitting.", "nofitspots", MSGKIND_WARNING},
    {4530, "Spots may only be erased from Gel Images.", "noerasespots", MSGKIND_WARNING},
    {4531, "Spots may only be added to Gel Images.", "noaddspots", MSGKIND_WARNING},
    {4532,
     "There is no more room to add spots.\nYou can exit and save, then re-load the Gel Image and "
     "Gel Spots to add more.",
     "noaddroom", MSGKIND_WARNING},
    {4533, "Specified location is outside of the gel.", "badlocation", MSGKIND_WARNING},
    {4534, "Both the Gel Image and Gel Spots must be loaded.", "needgspandgim", MSGKIND_WARNING},
    {8500, "Assign a Calstrip Scan to this window.", "nocalasgn", MSGKIND_WARNING},
    {8501, "Assign a Gel Scan to this window.", "nogelasgn", MSGKIND_WARNING},
    {8502, "Calstrip flipped and saved.", "flipdone", MSGKIND_NOTE},
    {8503, "Calstrip isotope is invalid.", "badcaliso", MSGKIND_WARNING},
    {8504, "Sample isotope is invalid.", "badsmpliso", MSGKIND_WARNING},
    {8505, "Cursor not in active segment.", "notactseg", MSGKIND_WARNING},
    {8506, "Date missing from exposure data record.", "xpodatemiss", MSGKIND_WARNING},
    {8507, "Length of exposure missing\nfrom exposure data record.", "xpolenmiss", MSGKIND_WARNING},
    {8508, "Date missing from gel data record.", "geldatemiss", MSGKIND_WARNING},
    {8509, "Gel Image is ready.", "gimready", MSGKIND_NOTE},
    {8510, "Gel Scan background equals\nCalstrip Scan background.", "gbkgdcbkgd", MSGKIND_NOTE},
    {8511, "Merge complete.", "mergecomp", MSGKIND_NOTE},
    {8512, "No Gel Scan found for this Gel/Exposure.", "nogelscan", MSGKIND_WARNING},
    {8513, "No counts have been entered\nfor the segments defined.", "nocounts", MSGKIND_WARNING},
    {8514, "No non-saturated segments.", "nononsat", MSGKIND_WARNING},
    {8515, "No segments above background.", "nononbkgd", MSGKIND_WARNING},
    {8516, "Background must be specified between the values for\n    the Calstrip and the Gel.",
     "badvalue", MSGKIND_WARNING},
    {8517, "This Gel has no Calstrip scan.", "nocalscans", MSGKIND_ERROR},
    {8518, "This function only valid on ZEL-triplet calstrips.", "pdionly", MSGKIND_WARNING},
    {8519, "Unable to locate associated exposure data record.", "noxpodata", MSGKIND_ERROR},
    {8520, "Unable to locate associated gel data record.", "nogeldata", MSGKIND_ERROR},
    {8521, "Unable to locate associated sample data record.", "nosmpldata", MSGKIND_ERROR},
    {8522, "Unable to read CalCnt files.", "nocalcnt", MSGKIND_ERROR},
    {8523, "Unable to start user calstrip batch editor.", "nocaledit", MSGKIND_ERROR},
    {8524, "This Gel has no Gel Scans.", "nogelscan", MSGKIND_ERROR},
    {8525, "No segments have been defined.", "nocalsegs", MSGKIND_ERROR},
    {8526, "There are no calstrips loaded.", "nocalstrips", MSGKIND_ERROR},
};
// The 35 rows of the first run and the 27 of the second make 62. A row added or removed without
// changing APP_MESSAGE_COUNT stops the build here. Otherwise registration, which passes that
// constant, would run past the end of the array or leave out its last rows.
static_assert(std::size(kMessages) == APP_MESSAGE_COUNT);

#undef DISK_NEEDED

}  // namespace

// The rows have static storage, so the pointer stays good for the whole run and is not to be
// freed. No closing row marks the end: a loop over the table has to stop at APP_MESSAGE_COUNT.
const MessageCode* app_message_table() { return kMessages; }

// The result is fixed and says nothing about how the registration went, so a caller must not take
// false for a failure.
bool app_register_messages() {
  skel_register_msgs(kMessages, APP_MESSAGE_COUNT);
  return false;
}
