// The updater's message texts, captions and dialog texts.
#pragma once

namespace colupdate::texts {

inline constexpr const char* kParameterErrorCaption = "Parameter Error";
inline constexpr const char* kParameterError =
    "No column list file was passed to DBUpdate on the command line. DBUpdate should be started with a path / "
    "filename of the column list file. Try again.";

inline constexpr const char* kColumnListErrorCaption = "Column List Error";
inline constexpr const char* kColumnListError =
    "Either the column list file could not be opened, or one of the lines in the column list had no column "
    "type.  Check your column list file and path / filename and try again.";
// "%1": the line number; "%2": what is wrong with it.
inline constexpr const char* kColumnListRefused =
    "Line %1 of the column list was refused: %2.  No table has been changed.  Check your column list file and "
    "try again.";

inline constexpr const char* kConfigurationErrorCaption = "External Database Configuration Error";
// "%1": what is wrong with the domain's data source or table.
inline constexpr const char* kConfigurationRefused =
    "%1  This external database has not been updated.  Correct the domain's AuthDatabaseDLL value and restart "
    "this install program.";

inline constexpr const char* kDialogCaption = "External Database";
inline constexpr const char* kDialogIntro =
    "The current Postrel configuration has external databases.  Postrel Server v7.0 requires additional columns "
    "which were not required in previous versions. Postrel Server will not function correctly without the "
    "required table updates.";
inline constexpr const char* kDialogYes =
    "Yes, check the database tables and add the necessary columns to all external database tables (shown below) "
    "used to store Postrel Server user settings.";
inline constexpr const char* kDialogNo = "No, continue installation without updating the tables.";
inline constexpr const char* kDialogCancel =
    "Cancel if you prefer to manually add the necessary columns.  The required columns can be found in the "
    "release notes.  You will need to restart this install program when ready.";
inline constexpr const char* kDialogListHeading = "External Databases";
inline constexpr const char* kYesButton = "&Yes";
inline constexpr const char* kNoButton = "&No";
inline constexpr const char* kCancelButton = "&Cancel";

inline constexpr const char* kContinueQuestion =
    "You have chosen to continue installation without adding user database columns necessary for proper "
    "operation.  You will need to add these columns before running Postrel after installation.  See the release "
    "notes for the required column list.\n\nAre you sure you want to continue the installation at this time?";

inline constexpr const char* kOpenErrorCaption = "Open Error";
inline constexpr const char* kOpenError =
    "The external database(s) could not be opened.The external database(s) have not been updated\n\nThis error "
    "may be caused by another application accessing the database. You will need to restart this install program "
    "after the problem has been corrected.";

inline constexpr const char* kQueryErrorCaption = "Query Error";
inline constexpr const char* kQueryError =
    "Current columns could not be queried from the external database.  The external database(s) have not been "
    "updated.\n\nThis error may be caused by another application accessing the database. You will need to "
    "restart this install program after the problem has been corrected.";

inline constexpr const char* kAlterErrorCaption = "Alter Error";
inline constexpr const char* kAlterError =
    "The Alter statement failed on the external database. The external database(s) have not been updated\n\nThis "
    "error may be caused by the database user not having Alter permissions, or another application is currently "
    "accessing the table.  You will need to restart this install program after the problem has been corrected.";

}  // namespace colupdate::texts
