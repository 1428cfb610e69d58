// The ids of the client's pictures, one name each: code names a picture only through these
// (gui::LoadPng(pic::kLoginBackground)), never by a bare number. res/pictures.tsv describes each
// picture (size, frames, words); the picture test keeps this header and that table in step and
// checks that every name used in the code exists, in every language where it carries words.
#pragma once
#include "platform/com/wintypes.h"

namespace pic {

enum PictureId : UINT {
  kTreeGroup = 153,             // device tree image 0: a camera group
  kTreeCameraState = 156,       // device tree image 2: a camera in another state (not reachable)
  kLogoMain = 202,              // the product mark and name above the clock and gauges
  kClockPlate = 264,            // plate behind the clock and the date
  kLayout6Normal = 265,         // layout button, 6 tiles
  kLayout13Normal = 266,        // layout button, 13 tiles
  kLayout1Normal = 267,         // layout button, 1 tile
  kLayout10Normal = 268,        // layout button, 10 tiles
  kLayout4Normal = 269,         // layout button, 4 tiles
  kLayout9Normal = 270,         // layout button, 9 tiles
  kLayout16Normal = 271,        // layout button, 16 tiles
  kLayout6Hover = 274,          // layout button, 6 tiles, hovered and checked
  kLayout13Hover = 275,         // layout button, 13 tiles, hovered and checked
  kLayout1Hover = 276,          // layout button, 1 tile, hovered and checked
  kLayout10Hover = 277,         // layout button, 10 tiles, hovered and checked
  kLayout4Hover = 278,          // layout button, 4 tiles, hovered and checked
  kLayout9Hover = 279,          // layout button, 9 tiles, hovered and checked
  kLayout16Hover = 280,         // layout button, 16 tiles, hovered and checked
  kFullScreenNormal = 283,      // full-screen button
  kFullScreenHover = 285,       // full-screen button, hovered and pressed
  kToolConfigNormal = 287,      // toolbar button: config
  kToolEmapNormal = 288,        // toolbar button: emap
  kToolPlaybackNormal = 289,    // toolbar button: playback
  kToolExitNormal = 290,        // toolbar button: exit
  kToolMultiScreenNormal = 291, // toolbar button: multiscreen
  kToolConfigHover = 292,       // toolbar button: config, hovered and pressed
  kToolEmapHover = 293,         // toolbar button: emap, hovered and pressed
  kToolPlaybackHover = 294,     // toolbar button: playback, hovered and pressed
  kToolExitHover = 295,         // toolbar button: exit, hovered and pressed
  kToolMultiScreenHover = 296,  // toolbar button: multiscreen, hovered and pressed
  kCloseNormal = 326,           // close object of a window
  kCloseHover = 327,            // close object, hovered and pressed
  kMinimizeNormal = 328,        // minimize object of the login window
  kMinimizeHover = 329,         // minimize object, hovered and pressed
  kMenuAccount = 330,           // side menu icon: accounts
  kMenuCamera = 332,            // side menu icon: cameras
  kMenuLog = 338,               // side menu icon: log view
  kRecordIcon = 339,            // recording mark
  kMenuSystem = 341,            // side menu icon: system
  kMenuItemNormal = 342,        // side menu item background
  kMenuItemPressed = 343,       // side menu item background, selected
  kMultiScreenSaveIcon = 344,   // icon of the save button
  kMessageStrip = 347,          // message strip backdrop
  kMultiScreenCancelIcon = 348, // icon of the cancel button
  kDefaultMap = 352,            // default e-map: a floor plan
  kEmapCamera = 355,            // camera icon on the map
  kEmapDelete = 356,            // remove the camera from the map
  kEmapWeb = 357,               // open the camera's web page
  kEmapLive = 358,              // live pop-up of the camera
  kTimeRow1Bound = 369,         // time bar row 1: the video-wall cell it shows, bound
  kTimeRow1Empty = 370,         // time bar row 1: the video-wall cell it shows, empty
  kTimeRow2Bound = 371,         // time bar row 2: the video-wall cell it shows, bound
  kTimeRow2Empty = 372,         // time bar row 2: the video-wall cell it shows, empty
  kTimeRow3Bound = 373,         // time bar row 3: the video-wall cell it shows, bound
  kTimeRow3Empty = 374,         // time bar row 3: the video-wall cell it shows, empty
  kTimeRow4Bound = 375,         // time bar row 4: the video-wall cell it shows, bound
  kTimeRow4Empty = 376,         // time bar row 4: the video-wall cell it shows, empty
  kSnapshotButton = 377,        // snapshot button strip
  kSpeakerButton = 378,         // speaker check box strip
  kPlayhead = 379,              // playhead: a marker with a line below it
  kZoomIn = 380,                // zoom-in magnifier
  kZoomTrackFilled = 381,       // zoom track, filled part
  kZoomTrackEmpty = 382,        // zoom track, empty part
  kZoomOut = 383,               // zoom-out magnifier
  kZoomThumb = 385,             // zoom slider thumb
  kSlowerButton = 386,          // slower button strip
  kFasterButton = 387,          // faster button strip
  kPlayButton = 388,            // play button strip
  kPreviousButton = 389,        // previous button strip
  kNextButton = 390,            // next button strip
  kStopButton = 391,            // stop button strip
  kPlaybackCloseButton = 392,   // close button strip on the header band
  kLayoutQuadButton = 393,      // 2 x 2 video wall button strip
  kLayoutSingleButton = 394,    // 1 x 1 video wall button strip
  kCellBothButton = 396,        // schedule tool button strip; its 23 x 23 piece at (10, 10) is the both cell
  kCancelButton = 397,          // cancel button strip
  kCellContinuousButton = 398,  // schedule tool button strip; its 23 x 23 piece at (10, 10) is the continuous cell
  kCellDeleteButton = 399,      // schedule tool button strip; its 23 x 23 piece at (10, 10) is the none cell
  kCellEventButton = 400,       // schedule tool button strip; its 23 x 23 piece at (10, 10) is the event cell
  kSaveButton = 401,            // save button strip
  kHeaderBand = 402,            // header band above the schedule grid, stretched
  kHeaderLogo = 403,            // the product mark and name on a header band
  kEmapCloseNormal = 408,       // e-map close button
  kEmapCloseHover = 409,        // e-map close button, hovered and pressed
  kLoginButton = 411,           // login button strip
  kOkButton = 412,              // OK button strip
  kLoginBackground = 413,       // login window face
  kExitQuestion = 414,          // asks whether to leave the program
  kOkButtonWide = 415,          // OK button strip of the picture message box
  kPauseButton = 418,           // pause button strip
  kConvertButton = 419,         // convert button strip
  kOpenFolderButton = 420,      // open-folder button strip
  kProgressTile = 421,          // progress bar fill, tiled
  kExportButton = 422,          // export button strip
  kExportDone = 423,            // the clip export finished
  kDoneButton = 424,            // finish / OK button strip
  kRestartNotice = 425,         // the program is about to restart
  kToolMinimizeNormal = 457,    // toolbar button: minimize
  kToolMinimizeHover = 458,     // toolbar button: minimize, hovered and pressed
  kLayout33Normal = 520,        // layout button, 33 tiles
  kLayout27Normal = 521,        // layout button, 27 tiles
  kLayout33Hover = 522,         // layout button, 33 tiles, hovered and checked
  kLayout27Hover = 523,         // layout button, 27 tiles, hovered and checked
  k3dnrNotice = 524,            // notice dialog face telling the limits with 3DNR on
  kNoticeWithButtons = 557,     // notice dialog face with its button row
  kNoticePlain = 558,           // notice dialog face without buttons (please wait)
  kMenuGeneral = 567,           // side menu icon: general settings
  kDownloadButton = 571,        // download button strip
  kLaterButton = 574,           // remind-me-later button strip
  kTreeCamera = 581,            // device tree image 1: a camera
  kExportNothing = 586,         // no recording in the chosen minutes
  kTileSoundMuted = 588,        // tile sound button, muted (state 2)
  kTileSoundOn = 589,           // tile sound button, sound on (state 1)
  kMenuVideo = 590,             // side menu icon: video (the recording folders and their drive)
  kEmapSelectButton = 3701,     // select button strip
  kEmapDeleteAllButton = 3702,  // delete-all button strip
};

}  // namespace pic
