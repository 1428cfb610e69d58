// The toy component server's interface and identifiers, shared by the server and its tests.
#pragma once
#include "platform/com/com_object.h"

struct IToy : IUnknown {
  virtual int Add(int a, int b) = 0;
  // Objects of this class alive in the server.
  virtual long Alive() = 0;

 protected:
  ~IToy() = default;
};
inline constexpr IID IID_IToy = com::MakeGuid("{5B2C07A1-93D4-4E0B-8C61-0F4A2E9D7B13}");
TRELO_IID(IToy, IID_IToy)

inline constexpr CLSID CLSID_Toy = com::MakeGuid("{A4E1B7C2-3D58-4F96-B0A7-6C2E9F1D8E40}");
inline constexpr CLSID CLSID_ToySingleton = com::MakeGuid("{0C9D3E5F-71A2-4B84-96E3-D5F0A1B2C3D4}");
inline constexpr CATID CATID_Toys = com::MakeGuid("{E7F60B1A-2C3D-4E5F-8A9B-0C1D2E3F4A5B}");
inline constexpr CATID CATID_ToySingletons = com::MakeGuid("{11223344-5566-4778-899A-ABBCCDDEEFF0}");
