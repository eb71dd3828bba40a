// The pay page: the clinic's fee for an online booking, the booking's details, the checkout,
// and the receipt once the back end has confirmed the payment with the gateway. The address
// the checkout sends the browser back with only names the payment; the back end alone decides
// whether it books.
'use strict';

(function () {
  const TEXT = {
    // The booking dialog's own texts, so the page asks for the details as the app does.
    enterName: 'Enter your name.',
    enterPhone: 'Enter a valid 10-digit mobile number.',
    chooseGender: 'Choose the patient gender.',
    enterAddress: 'Enter the patient address.',
    enterAge: 'Enter the patient age.',
    ageRange: 'Patient age must be a whole number from 0 to 130.',
    unreachable: 'Unable to connect. Check your internet connection and try again.',
    failed: 'Unable to book your token. Please try again.',
    cancelled: 'भुगतान रद्द किया गया। कोई राशि नहीं ली गई।',
    working: 'कृपया प्रतीक्षा करें…',
  };
  // The clinic and day of the booking under way, kept while the browser is at the checkout so
  // that a cancelled payment returns to the same form.
  const KEPT = 'parvelo.pay.booking';
  const ADDRESS_LIMIT = 300;

  const element = (id) => document.getElementById(id);
  const main = document.querySelector('main');
  const form = element('booking-form');
  const payButton = element('pay');
  const retryButton = element('retry');
  const message = element('message');
  const fields = {
    customerName: element('customer-name'),
    customerPhone: element('customer-phone'),
    gender: element('gender'),
    address: element('address'),
    age: element('age'),
  };
  const show = (text) => {
    message.textContent = text;
  };

  let busy = false;
  let retry = null;
  let booking = { clinicId: '', date: '' };
  // One request id per set of details: a retry of the same details may meet a start that did
  // go through and must find it again; changed details are another booking.
  let requestId = '';
  let requestDetails = '';

  function setBusy(value) {
    busy = value;
    main.setAttribute('aria-busy', busy ? 'true' : 'false');
    for (const control of form.querySelectorAll('input, select, textarea, button')) {
      control.disabled = busy;
    }
    retryButton.disabled = busy;
  }

  function rupees(paise) {
    if (!Number.isSafeInteger(paise) || paise < 0) return '';
    return '₹' + Math.floor(paise / 100) + '.' + String(paise % 100).padStart(2, '0');
  }

  function keep(value) {
    try {
      window.sessionStorage.setItem(KEPT, JSON.stringify(value));
    } catch (error) {
      // Without storage a cancelled payment starts from the app again.
    }
  }

  function kept() {
    try {
      const value = JSON.parse(window.sessionStorage.getItem(KEPT) || 'null');
      if (value && typeof value.clinicId === 'string' && typeof value.date === 'string') {
        return value;
      }
    } catch (error) {
      // Nothing usable kept.
    }
    return { clinicId: '', date: '' };
  }

  function forget() {
    try {
      window.sessionStorage.removeItem(KEPT);
    } catch (error) {
      // Nothing to forget.
    }
  }

  function newRequestId() {
    // 24 random bytes are 32 base64url characters, without padding.
    const bytes = new Uint8Array(24);
    window.crypto.getRandomValues(bytes);
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return window.btoa(binary).replace(/\+/g, '-').replace(/\//g, '_');
  }

  // A JSON post to this page's own host: its status and its JSON reply (null when it has none).
  async function post(path, body) {
    try {
      const response = await fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        cache: 'no-store',
      });
      let reply = null;
      try {
        reply = await response.json();
      } catch (error) {
        reply = null;
      }
      return { status: response.status, reply: reply };
    } catch (error) {
      return { status: 0, reply: null };
    }
  }

  function succeeded(answer) {
    return answer.status === 200 && answer.reply !== null && typeof answer.reply === 'object';
  }

  function failureText(answer) {
    if (answer.status === 0) return TEXT.unreachable;
    const error = answer.reply && answer.reply.error;
    if (error && typeof error.message === 'string' && error.message !== '') return error.message;
    return TEXT.failed;
  }

  // A failure the same request may get past: no answer, or the service's own trouble.
  function offerRetry(answer, again) {
    retry = answer.status === 0 || answer.status >= 500 ? again : null;
    retryButton.hidden = retry === null;
  }

  function text(value) {
    return typeof value === 'string' || Number.isSafeInteger(value) ? String(value) : '';
  }

  function showBooking(reply) {
    element('business').textContent = text(reply.businessName);
    element('date').textContent = text(reply.date);
    element('date-line').hidden = false;
    element('consultation').textContent = rupees(reply.consultationPaise);
    element('service-charge').textContent = rupees(reply.serviceChargePaise);
    element('total').textContent = rupees(reply.totalPaise);
    element('amounts').hidden = false;
  }

  function setError(field, errorText) {
    const line = element(field.id + '-error');
    line.textContent = errorText;
    line.hidden = errorText === '';
    if (errorText === '') field.removeAttribute('aria-invalid');
    else field.setAttribute('aria-invalid', 'true');
  }

  // Devanagari digits typed for the age count as the same ASCII digits, as in the app.
  function asciiDigits(value) {
    return value.replace(/[\u0966-\u096F]/g, (digit) => String(digit.charCodeAt(0) - 0x0966));
  }

  function ageError(age) {
    if (age === '') return TEXT.enterAge;
    if (!/^[0-9]+$/.test(age) || Number(age) > 130) return TEXT.ageRange;
    return '';
  }

  // The details as they will be sent, or null after marking every field that needs the patient.
  function checkedDetails() {
    const details = {
      customerName: fields.customerName.value.trim(),
      customerPhone: fields.customerPhone.value.trim(),
      gender: fields.gender.value,
      address: fields.address.value.trim(),
      age: asciiDigits(fields.age.value.trim()),
    };
    const errors = {
      customerName: details.customerName === '' ? TEXT.enterName : '',
      customerPhone: /^[0-9]{10}$/.test(details.customerPhone) ? '' : TEXT.enterPhone,
      gender: details.gender === '' ? TEXT.chooseGender : '',
      address: details.address === '' ? TEXT.enterAddress : '',
      age: ageError(details.age),
    };
    let first = null;
    for (const name of Object.keys(fields)) {
      setError(fields[name], errors[name]);
      if (errors[name] !== '' && first === null) first = fields[name];
    }
    if (first !== null) {
      first.focus();
      return null;
    }
    return details;
  }

  async function quote(notice) {
    retryButton.hidden = true;
    setBusy(true);
    show(TEXT.working);
    const answer = await post('/pay/quote', booking);
    setBusy(false);
    if (!succeeded(answer)) {
      show(failureText(answer));
      offerRetry(answer, () => quote(notice));
      return;
    }
    showBooking(answer.reply);
    form.hidden = false;
    show(notice);
    fields.customerName.focus();
  }

  async function start() {
    if (busy) return;
    const details = checkedDetails();
    if (details === null) return;
    const key = JSON.stringify(details);
    if (requestId === '' || key !== requestDetails) {
      requestId = newRequestId();
      requestDetails = key;
    }
    retryButton.hidden = true;
    setBusy(true);
    show(TEXT.working);
    const body = Object.assign({ clinicId: booking.clinicId, date: booking.date,
      requestId: requestId }, details);
    const answer = await post('/pay/start', body);
    if (succeeded(answer) && typeof answer.reply.checkoutUrl === 'string') {
      let checkout = null;
      try {
        checkout = new URL(answer.reply.checkoutUrl, window.location.href);
      } catch (error) {
        checkout = null;
      }
      // The checkout is this host's own page; no answer sends the patient anywhere else.
      if (checkout !== null && checkout.origin === window.location.origin) {
        keep(booking);
        window.location.assign(checkout.href);
        return;
      }
      setBusy(false);
      show(TEXT.failed);
      return;
    }
    setBusy(false);
    show(failureText(answer));
    offerRetry(answer, start);
  }

  async function confirm(payment) {
    retryButton.hidden = true;
    setBusy(true);
    show(TEXT.working);
    const answer = await post('/pay/confirm', payment);
    setBusy(false);
    if (!succeeded(answer)) {
      show(failureText(answer));
      offerRetry(answer, () => confirm(payment));
      return;
    }
    const reply = answer.reply;
    showBooking(reply);
    element('token-number').textContent = text(reply.tokenNumber);
    element('booking-code').textContent = text(reply.bookingCode);
    element('receipt').hidden = false;
    element('receipt-note').hidden = false;
    show('');
    forget();
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    start();
  });
  // Enter sends the form from the address too; Shift+Enter starts its next line.
  fields.address.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      form.requestSubmit();
    }
  });
  fields.address.addEventListener('input', () => {
    element('address-counter').textContent = fields.address.value.length + '/' + ADDRESS_LIMIT;
  });
  for (const field of Object.values(fields)) {
    field.addEventListener('input', () => {
      if (field.getAttribute('aria-invalid') === 'true') setError(field, '');
    });
  }
  retryButton.addEventListener('click', () => {
    if (busy || retry === null) return;
    retry();
  });

  const params = new URLSearchParams(window.location.search);
  if (params.has('orderId')) {
    confirm({
      orderId: params.get('orderId') || '',
      paymentId: params.get('paymentId') || '',
      signature: params.get('signature') || '',
    });
  } else if (params.get('cancelled') === '1') {
    booking = kept();
    quote(TEXT.cancelled);
  } else {
    booking = { clinicId: params.get('clinicId') || '', date: params.get('date') || '' };
    quote('');
  }
})();
