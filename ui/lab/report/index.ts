export { saveReport, downloadPdf } from './save';
export { sendReportEmail, readStoredRecipients, emailErrorMessage } from './email';
export { reportFileName, cleanText, wrapText } from './text';
