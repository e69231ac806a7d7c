// The module's version block. An ELF library has no resource section, so the entries sit in a
// section of their own, readable without loading the module:
//   readelf -p quillomat_version Quillomat.dll
// "OLESelfRegister" marks the module as one that registers itself (DllRegisterServer).
__attribute__((section("quillomat_version"), used)) const char kVersionInfo[] =
    "FileVersion=1.0.0.3\0"
    "ProductVersion=1.0.0.3\0"
    "FileDescription=Quillomat Module\0"
    "ProductName=Quillomat Module\0"
    "InternalName=Quillomat\0"
    "OriginalFilename=Quillomat.DLL\0"
    "OLESelfRegister=";
