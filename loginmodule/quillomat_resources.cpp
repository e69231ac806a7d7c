/*
 * Holds the registry script that RegisterServer runs for Challenge, with %MODULE% replaced by the
 * module's path.
 */
#include "loginmodule/quillomat_resources.h"

// It writes a versioned and a version-independent ProgID, both naming the same class id, and a
// class key naming this module as its in-process server with apartment threading; the class id
// written here must be one the object map answers to, or creation by ProgID gets
// CLASS_E_CLASSNOTAVAILABLE.
const char kChallengeRegistryScript[] = R"(HKCR
{
	Quillomat.Challenge.1 = s 'Challenge Class'
	{
		CLSID = s '{954653DE-FE0C-4777-9415-725BBE143D8A}'
	}
	Quillomat.Challenge = s 'Challenge Class'
	{
		CLSID = s '{954653DE-FE0C-4777-9415-725BBE143D8A}'
		CurVer = s 'Quillomat.Challenge.1'
	}
	NoRemove CLSID
	{
		ForceRemove {954653DE-FE0C-4777-9415-725BBE143D8A} = s 'Challenge Class'
		{
			ProgID = s 'Quillomat.Challenge.1'
			VersionIndependentProgID = s 'Quillomat.Challenge'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			ForceRemove 'Control'
			ForceRemove 'Insertable'
			ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 102'
			'MiscStatus' = s '0'
			{
			    '1' = s '131473'
			}
			'TypeLib' = s '{89157DEB-6B88-4B02-BA6E-344B2D6CE65A}'
			'Version' = s '1.0'
		}
	}
}
)";
