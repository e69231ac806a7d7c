// The classic-script build's globals, as a page without modules sees them.
/// <reference path="../types/global.d.ts" />
const client: Ostrabel.OstrabelClient = new OstrabelClient({ports: [64001]});
const kind: Ostrabel.OstrabelErrorKind = Ostrabel.ErrorKind.NO_CARD;
void client;
void kind;
