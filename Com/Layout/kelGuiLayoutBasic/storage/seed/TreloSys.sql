-- The settings database as it comes with the installation. The build turns
-- this script into the seed TreloSys.db in the program folder; a user's first
-- start copies the seed into the data folder.
PRAGMA user_version = 1;
BEGIN;

-- Settings: one Name/Value row per key.
CREATE TABLE SysEnv (
  iInd  INTEGER PRIMARY KEY AUTOINCREMENT,
  Name  TEXT NOT NULL,
  Value
);
CREATE INDEX idxSysEnvName ON SysEnv(Name);

-- Cameras. Readers that need the password select it through trelo_reveal().
CREATE TABLE Device (
  iInd             INTEGER PRIMARY KEY AUTOINCREMENT,
  iIndDeviceGroup  INTEGER DEFAULT 1,
  sUniqID          TEXT DEFAULT '',
  sName            TEXT DEFAULT '',
  sIp              TEXT DEFAULT '',
  sPort            TEXT DEFAULT '',
  sLoginAcct       TEXT DEFAULT '',
  sLoginPwd        TEXT DEFAULT '',
  sModalName       TEXT DEFAULT '',
  sResolution      TEXT DEFAULT '',
  iFps             INTEGER DEFAULT 0,
  iIndRateCtrlType INTEGER DEFAULT 0,
  sRateCtrlSpeed   TEXT DEFAULT '',
  iGop             INTEGER DEFAULT 0,
  iIndVideoCodec   INTEGER DEFAULT 0,
  iIndHttpApiType  INTEGER DEFAULT 0,
  iChlId           INTEGER DEFAULT 0
);

CREATE TABLE DevGroup (
  iInd  INTEGER PRIMARY KEY AUTOINCREMENT,
  sName TEXT DEFAULT '',
  bDel  INTEGER DEFAULT 0
);

-- Live-view cells 1..33 (33 is the focus cell); iIndDevice 0 = empty.
CREATE TABLE LiveChl (
  iInd       INTEGER PRIMARY KEY,
  iIndDevice INTEGER DEFAULT 0
);

-- Pool of stream-control channel ids.
CREATE TABLE ChlId (
  iInd  INTEGER PRIMARY KEY,
  iId   INTEGER NOT NULL,
  bUsed INTEGER DEFAULT 0
);

CREATE TABLE EmapDevice (
  iInd       INTEGER PRIMARY KEY AUTOINCREMENT,
  iIndDevice INTEGER DEFAULT 0,
  iCenterX   INTEGER DEFAULT 0,
  iCenterY   INTEGER DEFAULT 0,
  iDirection INTEGER DEFAULT 0
);

-- Which monitor each separate window opens on: application key (the main
-- window's GUI object id), its name, monitor number (1 = first), kind (0 main).
CREATE TABLE MultiMonitor (
  iInd        INTEGER PRIMARY KEY AUTOINCREMENT,
  iApp        INTEGER DEFAULT 0,
  sAppName    TEXT DEFAULT '',
  iIndMonitor INTEGER DEFAULT 1,
  iKind       INTEGER DEFAULT 0
);

CREATE TABLE ScheduleRecord (
  iInd           INTEGER PRIMARY KEY AUTOINCREMENT,
  UniqID         INTEGER,
  ScheduleString TEXT
);

CREATE TABLE EventCaps (ChannelID INTEGER PRIMARY KEY, Caps TEXT);

CREATE TABLE VideoCodec (iInd INTEGER PRIMARY KEY, sName TEXT);
CREATE TABLE RateCtrlType (iInd INTEGER PRIMARY KEY, sName TEXT);

-- Operators. sPassword holds a salted PBKDF2-SHA256 hash, or '' while unset.
CREATE TABLE User (
  iInd          INTEGER PRIMARY KEY AUTOINCREMENT,
  iIndUserGroup INTEGER DEFAULT 2,
  sName         TEXT DEFAULT '',
  sPassword     TEXT DEFAULT ''
);
CREATE INDEX idxUserName ON User(sName);

CREATE TABLE UserGroup (
  iInd  INTEGER PRIMARY KEY,
  sName TEXT DEFAULT '',
  iType INTEGER DEFAULT 0
);

CREATE TABLE Log (
  iInd    INTEGER PRIMARY KEY AUTOINCREMENT,
  iTypeID INTEGER DEFAULT 0,
  sApp    TEXT DEFAULT '',
  sEvent  TEXT DEFAULT '',
  sIp     TEXT DEFAULT '',
  sUser   TEXT DEFAULT '',
  sTime   TEXT DEFAULT '',
  iChl    INTEGER DEFAULT 0
);
CREATE INDEX idxLogType ON Log(iTypeID, iInd);

CREATE TABLE LogType (
  iInd      INTEGER PRIMARY KEY AUTOINCREMENT,
  sTypeName TEXT DEFAULT '',
  iTypeID   INTEGER NOT NULL
);

-- Failed logins in a row per typed user name (never a password): the login's growing wait
-- and its lock-out outlast a restart of the program.
CREATE TABLE LoginFailure (
  sName  TEXT PRIMARY KEY,
  iCount INTEGER DEFAULT 0,
  iLast  INTEGER DEFAULT 0
);

-- Views ------------------------------------------------------------------

-- The device data manager reads these 21 columns by position.
CREATE VIEW vDevice AS SELECT
  d.iInd             AS iInd,             -- 0
  d.iIndDeviceGroup  AS iIndDeviceGroup,  -- 1
  g.sName            AS sGroupName,       -- 2
  d.iIndVideoCodec   AS iIndVideoCodec,   -- 3
  c.sName            AS sVideoCodec,      -- 4
  d.iIndRateCtrlType AS iIndRateCtrlType, -- 5
  d.sUniqID          AS sUniqID,          -- 6
  d.sName            AS sName,            -- 7
  r.sName            AS sRateCtrlType,    -- 8
  d.sIp              AS sIp,              -- 9
  d.sPort            AS sPort,            -- 10
  d.sLoginAcct       AS sLoginAcct,       -- 11
  trelo_reveal(d.sLoginPwd) AS sLoginPwd, -- 12
  d.sResolution      AS sResolution,      -- 13
  d.sModalName       AS sModalName,       -- 14
  d.iFps             AS iFps,             -- 15
  d.sRateCtrlSpeed   AS sRateCtrlSpeed,   -- 16
  g.bDel             AS bGroupDel,        -- 17
  d.iGop             AS iGop,             -- 18
  d.iIndHttpApiType  AS iIndHttpApiType,  -- 19
  d.iChlId           AS iChlId            -- 20
FROM Device d
LEFT JOIN DevGroup g ON g.iInd = d.iIndDeviceGroup
LEFT JOIN VideoCodec c ON c.iInd = d.iIndVideoCodec
LEFT JOIN RateCtrlType r ON r.iInd = d.iIndRateCtrlType;

CREATE VIEW vLiveChl AS SELECT
  l.iInd AS iInd, l.iIndDevice AS iIndDevice, d.sName AS sName, d.sIp AS sIp, d.sPort AS sPort,
  d.iChlId AS iChlId, d.iIndDeviceGroup AS iIndDeviceGroup
FROM LiveChl l LEFT JOIN Device d ON d.iInd = l.iIndDevice;

-- No password leaves the table: logins are checked in code by user name.
CREATE VIEW vUser AS SELECT
  u.iInd AS iInd, u.iIndUserGroup AS iIndUserGroup, u.sName AS sName, '' AS sPassword,
  g.sName AS sGroupName, g.iType AS iAccountType
FROM User u LEFT JOIN UserGroup g ON g.iInd = u.iIndUserGroup;

CREATE VIEW vLog AS SELECT
  Log.iInd AS iInd, Log.iTypeID AS iTypeID, LogType.sTypeName AS sTypeName, Log.sEvent AS sEvent,
  Log.iChl AS iChl, Log.sApp AS sApp, Log.sIp AS sIP, Log.sUser AS sUser, Log.sTime AS sTime
FROM Log INNER JOIN LogType ON Log.iTypeID = LogType.iTypeID
ORDER BY Log.iInd;

CREATE VIEW [main].[vLogDesc] AS SELECT [main].[Log].[iInd],[main].[Log].[iTypeID],[main].[LogType].[sTypeName],[main].[Log].[sEvent],[main].[Log].[iChl],[main].[Log].[sApp],[main].[Log].[sIP],[main].[Log].[sUser],[main].[Log].[sTime] FROM [main].[Log] INNER JOIN [main].[LogType] ON [main].[Log].[iTypeID] = [main].[LogType].[iTypeID] ORDER BY [main].[Log].[iInd] DESC;

CREATE VIEW IF NOT EXISTS [vCameraEvent_new] AS SELECT [main].[Device].[iInd],[main].[Device].[iChlId],[main].[Device].[sIp],[main].[Device].[sPort],[main].[Device].[sLoginAcct],trelo_reveal([main].[Device].[sLoginPwd]) AS [sLoginPwd],[main].[Device].[iIndHttpApiType],[main].[ScheduleRecord].[ScheduleString] FROM [main].[Device] INNER JOIN [main].[ScheduleRecord] ON [main].[ScheduleRecord].[UniqID]=[main].[Device].[iInd];

-- Rows -------------------------------------------------------------------

INSERT INTO LogType (sTypeName, iTypeID) VALUES
  ('Login', 1000), ('Recording', 2000), ('Event', 3000), ('Services', 4000), ('System', 5000);

INSERT INTO ChlId (iInd, iId, bUsed)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 32) SELECT i, i, 0 FROM n;

INSERT INTO LiveChl (iInd, iIndDevice)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 33) SELECT i, 0 FROM n;

INSERT INTO VideoCodec (iInd, sName) VALUES (1, 'H.264'), (2, 'MPEG4'), (3, 'MJPEG'), (4, 'H.265');
INSERT INTO RateCtrlType (iInd, sName) VALUES (1, 'CBR'), (2, 'VBR');

INSERT INTO DevGroup (iInd, sName, bDel) VALUES (1, 'Default', 0);

INSERT INTO UserGroup (iInd, sName, iType) VALUES (1, 'Administrator', 1), (2, 'Operator', 2);
-- The built-in administrator has no password: the first start asks for one.
INSERT INTO User (iInd, iIndUserGroup, sName, sPassword) VALUES (1, 1, 'admin', '');

INSERT INTO MultiMonitor (iApp, sAppName, iIndMonitor, iKind) VALUES (301, 'E-Map', 1, 0);

-- A row for every key the client writes. The folder keys (StorageFolder,
-- VideoExportFolder, SnapshotFolder, EnvSettingFile) depend on the user and
-- are written when the seed is copied into the data folder.
INSERT INTO SysEnv (Name, Value) VALUES
  ('SelectedLayoutIndex', 102),
  ('MaxLiveChannels', 16),
  ('LanguageType', 0),
  ('SystemName', 'Trelo Lite'),
  ('EmapBkImageFile', 'emap_bk_img.jpg'),
  ('SnapshotAutoSave', 1),
  ('WebServerPort', 8888),
  ('EnableEncryption', 0),
  ('EncryptionPw', 'blue lanterns'),
  ('ExportEncryptionPath', ''),
  ('HardwareAccel', 1),
  ('AutoUpgrade', 1),
  ('MaxRecSize', 0),
  ('RecPercentageToOverwrite', 80),
  ('RecordingOverwrite', 1),
  ('PageSwitcherSetting', '{}'),
  ('ViewLayoutPageIndex', '[]'),
  ('PlaySndState', '33333333333333333333333333333333333'),
  ('CameraBodyPassPhrase', '#Qa!rTw^PlM&zXc@VbN?kJh~Y%');

COMMIT;
