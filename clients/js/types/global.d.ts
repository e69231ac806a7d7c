// The globals of the classic-script build (dist/ostrabel-client.global.js).
import * as Api from './ostrabel-client';

declare global { const OstrabelClient: typeof Api.OstrabelClient; }
