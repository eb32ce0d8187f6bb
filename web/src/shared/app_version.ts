/** The application version this page was built for. */
export const APP_VERSION = '1.0.18';
